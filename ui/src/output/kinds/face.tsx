// What a content kind brings to the output renderers' text: how its record's text draws at a
// slide and how an override text draws in its style. Each kind's faces are one file of this
// folder; index.ts gathers them.
import type { CSSProperties, ReactNode } from "react";
import type { ContentRecord } from "../../content/audience";
import type { StyleOverrides, StyleSettings } from "../../content/textStyle";

/** What a kind's text face draws from: the kind's own record (the faces are looked up by the record's type). */
export interface TextFaceContext<R = ContentRecord> {
  content: R;
  slide: number;
  style: StyleSettings;
  overrides: StyleOverrides | null | undefined;
  fullSize: boolean;
  padding: CSSProperties["padding"];
  /** The text box's alignment for the record's family. */
  align: CSSProperties;
}

export interface OutputFaces<R = ContentRecord> {
  /** The record's own text at the slide; null when it has none to show. */
  text?(ctx: TextFaceContext<R>): ReactNode;
  /** An override text in the kind's style; undefined leaves it to the common text style. */
  overrideText?(ctx: TextFaceContext<R>, text: string): ReactNode | undefined;
}

/** The text box every text face draws in. */
export function Frame({ align, padding, children }: { align: CSSProperties; padding: CSSProperties["padding"]; children: ReactNode }) {
  return (
    <div className="kivo-slide-frame" style={{ position: "absolute", inset: 0, boxSizing: "border-box", padding, overflow: "hidden", ...align }}>
      {children}
    </div>
  );
}
