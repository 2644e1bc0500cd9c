// The style dialog's small rendering of the output with the copy's style: one row per preview mode,
// each drawing with the outputs' own style rules at panel scale.
import type { ComponentType, CSSProperties, ReactNode } from "react";
import { defaultCountdown, defaultMarquee, defaultNoteStyle, defaultTransition } from "./defaults";
import type { ProjectorStyle } from "./types";
import type { ContentFamily } from "../content/kinds";
import { bibleReferenceStyle, bibleTextStyle, noteTextStyle, resolveAlignment, songTextStyle } from "../content/textStyle";

/** The output renderers the simulator draws with, which other subsystems provide. */
export interface SimulatorParts {
  VerseView?: ComponentType<any>;
  RichText?: ComponentType<{ html: string; style?: CSSProperties }>;
  TickerBar?: ComponentType<{ settings: any }>;
}

interface ModeProps {
  copy: ProjectorStyle;
  parts: SimulatorParts;
}

interface SimulatorMode {
  /** The text family whose alignment places the mode's text; none for a mode that places its own. */
  family?: ContentFamily;
  /** The screen's colour, when not the style's background colour. */
  background?(copy: ProjectorStyle): string | undefined;
  View(p: ModeProps): ReactNode;
}

const VERSE = "For God so loved the world that he gave his one and only Son, that whoever believes in him shall not perish but have eternal life.";
const SONG_LINES = "Amazing grace, how sweet the sound\nThat saved a wretch like me\nI once was lost, but now am found";
const NOTE_HTML = "<p><b>Church Announcements &amp; Notes</b></p><p>Welcome to our worship service!</p><p>Please take a moment to silence your mobile phones. Fellowship will follow directly after the benediction.</p>";

const centred = { textAlign: "center", color: "#fff" } as const;

/** The preview modes in the order of their buttons. */
export const SIMULATOR_MODES: Readonly<Record<string, SimulatorMode>> = {
  bible: {
    family: "bible",
    View: ({ copy, parts: { VerseView } }) =>
      VerseView ? (
        <VerseView
          verse={{ text: VERSE, verse: 16, book: "John", chapter: 3, reference: "John 3:16" }}
          styleSettings={copy}
          textStyle={bibleTextStyle(copy, VERSE, null, false)}
          referenceStyle={bibleReferenceStyle(copy, VERSE, null, false)}
        />
      ) : null,
  },
  song: {
    family: "songs",
    View: ({ copy }) => <div style={songTextStyle(copy, null, false, SONG_LINES)}>{SONG_LINES}</div>,
  },
  note: {
    family: "notes",
    View: ({ copy, parts: { RichText } }) =>
      RichText ? <RichText html={NOTE_HTML} style={noteTextStyle({ ...copy, noteStyle: copy.noteStyle ?? defaultNoteStyle() }, null, false, NOTE_HTML)} /> : null,
  },
  slides: {
    View: ({ copy }) => {
      const transition = copy.slideTransition ?? defaultTransition();
      return (
        <div style={centred}>
          <div>Presentation Slide Transition Active</div>
          <div>ENTER: {transition.inTransition} EXIT: {transition.outTransition} {transition.transitionDuration}ms</div>
        </div>
      );
    },
  },
  announcement: {
    View: ({ copy, parts: { TickerBar } }) => {
      const m = copy.marquee ?? defaultMarquee();
      return (
        <>
          <div style={centred}>
            <div>Live Announcement Broadcast</div>
            <div>"{m.text || defaultMarquee().text}"</div>
            <div>Speed: {m.speed} Font Size: {m.fontSize}px</div>
            <div>Live Scroll Bar Visible Below ↓</div>
          </div>
          {TickerBar && <TickerBar settings={{ ...m, enabled: true, text: m.text || defaultMarquee().text }} />}
        </>
      );
    },
  },
  countdown: {
    background: (copy) => (copy.countdown ?? defaultCountdown()).backgroundColor,
    View: ({ copy }) => {
      const cd = copy.countdown ?? defaultCountdown();
      return (
        <div style={{ textAlign: "center", color: cd.textColor, fontSize: Math.max(32, (cd.fontSize ?? 72) / 1.6) }}>
          <div>{cd.showHours ? "00:05:00" : "05:00"}</div>
          <div style={{ fontSize: 14 }}>{cd.completedMessage}</div>
        </div>
      );
    },
  },
};

export function StyleSimulator({ copy, mode, setMode, clock, parts }: { copy: ProjectorStyle; mode: string; setMode: (m: string) => void; clock: string; parts: SimulatorParts }) {
  const row = Object.hasOwn(SIMULATOR_MODES, mode) ? SIMULATOR_MODES[mode] : undefined;
  const placement = row?.family ? resolveAlignment(copy, null, row.family).container : {};
  const background = (row?.background ? row.background(copy) : copy.backgroundColor) || "#000000";
  return (
    <section data-simulator="" style={{ marginTop: 16 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 6, marginBottom: 6 }}>
        <strong style={{ flex: 1 }}>Live Output Preview</strong>
        <span style={{ fontSize: 11 }}>Mode: {mode}</span>
        {Object.keys(SIMULATOR_MODES).map((id) => (
          <button key={id} aria-pressed={mode === id} onClick={() => setMode(id)}>{id}</button>
        ))}
      </div>
      <div style={{ position: "relative", aspectRatio: "16 / 9", minHeight: 300, background, display: "flex", flexDirection: "column", justifyContent: "center", padding: 16, overflow: "hidden", ...placement }}>
        {row && <row.View copy={copy} parts={parts} />}
        <div style={{ position: "absolute", left: 0, right: 0, bottom: 0, display: "flex", justifyContent: "space-between", padding: "2px 8px", fontSize: 10, background: "rgba(0,0,0,0.5)", color: "#fff" }}>
          <span>Simulator Output Window</span>
          <span data-clock="">{clock}</span>
        </div>
      </div>
    </section>
  );
}
