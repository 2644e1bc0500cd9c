// Content changes on a surface: the new content plays its type's entrance while a copy of the old
// one plays its exit over it. Animations are Animate.css classes with the duration on the element.
import "animate.css";
import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import { realClock, type Clock, type TimerId } from "../../core/clock";
import { isAnimated, normalizeContentType, resolveTransition, runLength, TEXT_CONTENT_TYPES, type StyleSettings } from "../../content/textStyle";
import { kindRow, tabRow } from "../../content/kinds";
import type { ContentRecord } from "../../content/shown";

export const isTextType = (t: string | undefined) => (TEXT_CONTENT_TYPES as readonly string[]).includes(normalizeContentType(t) ?? "");

/** The Animate.css classes and duration of one animation. */
export function animationProps(name: string, durationMs: number): { className: string; style: CSSProperties } {
  return { className: `animate__animated animate__${name}`, style: { animationDuration: `${durationMs}ms` } };
}

export interface ContentKeyInput {
  tab: string;
  slide: number;
  liveItem?: string;
  content?: ContentRecord | null;
  teleprompter?: boolean;
  mediaUrl?: string;
}

/** The key that rebuilds a surface's content area when it changes. */
export function contentKey({ tab, slide, liveItem, content, teleprompter, mediaUrl }: ContentKeyInput): string {
  const ask = { tab, slide, liveItem, content, mediaUrl };
  const onTab = tabRow(tab)?.transition;
  if (onTab?.tab) return onTab.tab(ask);
  const own = tabRow(content?.type)?.transition?.record?.(ask);
  if (own) return own;
  if (teleprompter) return kindRow(content?.type)?.transition?.teleprompter?.(ask) ?? "songs-teleprompter-live";
  if (onTab?.page) return onTab.page(ask);
  return `${tab}-${slide}`;
}

/** True when a type's content changes without animation: both animations off or no time for them. */
export function isStaticTransition(style: StyleSettings | null | undefined, type: string): boolean {
  const t = resolveTransition(style, type);
  return t.transitionDuration <= 0 || (!isAnimated(t.inTransition) && !isAnimated(t.outTransition));
}

/** The animations a content type plays, or null when it changes without any. */
export type TransitionsOf = (type: string) => { inTransition: string; outTransition: string; ms: number } | null;

/** Text types animate by their transition settings; everything else changes at once. */
export const textTransitions = (style: StyleSettings | null | undefined): TransitionsOf => (type) => {
  if (!isTextType(type)) return null;
  const t = resolveTransition(style, type);
  return { inTransition: t.inTransition, outTransition: t.outTransition, ms: runLength(t.transitionDuration) };
};

export interface ContentTransitionProps {
  transitionKey: string;
  /** The content type (a text type animates). */
  type: string;
  styleSettings: StyleSettings | null | undefined;
  /** No animation at all (the teleprompter shows, an instant change). */
  still?: boolean;
  /** The animations per type; text types by their settings when absent. */
  transitionsOf?: TransitionsOf;
  className?: string;
  style?: CSSProperties;
  children: ReactNode;
  clock?: Clock;
}

interface Outgoing {
  html: string;
  name: string;
  ms: number;
  id: number;
}

export function ContentTransition({ transitionKey, type, styleSettings, still = false, transitionsOf, className, style, children, clock = realClock }: ContentTransitionProps) {
  const animationsOf = transitionsOf ?? textTransitions(styleSettings);
  const content = useRef<HTMLDivElement | null>(null);
  const copy = useRef<string | null>(null);
  const previous = useRef<{ key: string; type: string; still: boolean }>({ key: transitionKey, type, still });
  const [outgoing, setOutgoing] = useState<Outgoing | null>(null);
  const timer = useRef<TimerId | null>(null);
  const seq = useRef(0);
  const scheduled = useRef(0);
  const [entered, setEntered] = useState<string | null>(null);

  if (previous.current.key !== transitionKey) {
    // A new key: decide the exit copy within this render so the old content never blinks out.
    const prev = previous.current;
    previous.current = { key: transitionKey, type, still };
    const t = animationsOf(prev.type);
    if (t && isAnimated(t.outTransition) && copy.current !== null && !still && !prev.still) {
      setOutgoing({ html: copy.current, name: t.outTransition, ms: t.ms, id: ++seq.current });
    } else if (outgoing) {
      setOutgoing(null);
    }
    setEntered(transitionKey);
  }

  useLayoutEffect(() => {
    // The copy is of the content alone (never of an exit copy over it), so it is taken after
    // every drawing; a change during an exit then leaves with what was showing.
    if (content.current) copy.current = content.current.innerHTML;
    if (!outgoing || scheduled.current === outgoing.id) return;
    clock.clearTimeout(timer.current);
    const id = outgoing.id;
    scheduled.current = id;
    timer.current = clock.setTimeout(() => setOutgoing((o) => (o?.id === id ? null : o)), outgoing.ms);
  });
  useLayoutEffect(() => () => clock.clearTimeout(timer.current), [clock]);

  const t = animationsOf(type);
  const enter = t && entered === transitionKey && !still && isAnimated(t.inTransition) ? animationProps(t.inTransition, t.ms) : null;
  return (
    <div className={`kivo-content-frame${className ? ` ${className}` : ""}`} style={{ position: "absolute", inset: 0, ...style }}>
      <div
        key={transitionKey}
        ref={content}
        className={`kivo-content${enter ? ` ${enter.className}` : ""}`}
        data-content-key={transitionKey}
        style={{ position: "absolute", inset: 0, ...(enter?.style ?? {}) }}
      >
        {children}
      </div>
      {outgoing && (
        <div
          aria-hidden
          className={`kivo-content-outgoing ${animationProps(outgoing.name, outgoing.ms).className}`}
          style={{ position: "absolute", inset: 0, pointerEvents: "none", animationFillMode: "forwards", ...animationProps(outgoing.name, outgoing.ms).style }}
          // The copy is this surface's own markup, taken from the page after it was drawn.
          dangerouslySetInnerHTML={{ __html: outgoing.html }}
        />
      )}
    </div>
  );
}
