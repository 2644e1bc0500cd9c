// The animal-sounds quiz on the 1280 x 720 canvas: setup with the age cards, loading, the question
// with its sound button, sound word and four cards, game over, and the gallery. The console runs
// the quiz; the output draws the same screens from the state it is sent, and its buttons do nothing.
import { memo, useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties, type ReactNode } from "react";
import { GameScaler } from "../frame/GameScaler";
import { DISPLAY_FACE, EMOJI_FACE, ROUND_FACE } from "../frame/faces";
import { useMirror } from "../frame/mirror";
import { useGameStateSync, type GameMode } from "../frame/sync";
import { LOOP, useStill } from "../frame/still";
import type { GameState } from "../frame/engine";
import { ANIMAL_BANDS, ANIMALS, type AnimalEntry } from "./animals";
import { INITIAL_ANIMAL_STATE, verdict, type AnimalEngine, type AnimalFeedback, type AnimalState } from "./engine";
import "./animals.css";

export interface AnimalSoundsProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  /** The console's engine; absent on an output. */
  engine?: AnimalEngine | null;
}

export function AnimalSoundsGame(p: AnimalSoundsProps) {
  return p.mode !== "projection" && p.engine ? <AnimalsConsole {...p} engine={p.engine} /> : <AnimalsMirror gameState={p.gameState} />;
}

function AnimalsConsole({ mode, onStateChange, engine }: AnimalSoundsProps & { engine: AnimalEngine }) {
  const state = useSyncExternalStore(engine.subscribe.bind(engine), () => engine.getSnapshot());
  useGameStateSync(mode, undefined, onStateChange, state, {});
  const still = useStill(state);
  return (
    <GameScaler mode={mode} still={still}>
      <AnimalScreens state={state} engine={engine} />
    </GameScaler>
  );
}

function AnimalsMirror({ gameState }: { gameState?: GameState }) {
  const [state, setters] = useMirror<AnimalState>(INITIAL_ANIMAL_STATE as AnimalState);
  useGameStateSync("projection", gameState, undefined, state, setters);
  const still = useStill(state);
  return (
    <GameScaler mode="projection" still={still}>
      <AnimalScreens state={state} />
    </GameScaler>
  );
}

/** The animals of a received list that have a name, the rest dropped. */
function entries(value: unknown): AnimalEntry[] {
  return Array.isArray(value) ? value.filter((a): a is AnimalEntry => !!a && typeof a === "object" && typeof (a as AnimalEntry).name === "string") : [];
}

const emoji: CSSProperties = { fontFamily: `${EMOJI_FACE}, ${ROUND_FACE}` };

function AnimalScreens({ state, engine }: { state: AnimalState; engine?: AnimalEngine }) {
  const screen = state.screen;
  return (
    <div className="kivo-animals" data-screen={screen} data-console={engine ? "" : undefined} style={{ fontFamily: ROUND_FACE }}>
      <Jungle />
      {screen === "loading" ? <Loading />
        : screen === "playing" ? <Playing state={state} engine={engine} />
        : screen === "gameover" ? <GameOver state={state} engine={engine} />
        : screen === "library" ? <Gallery engine={engine} />
        : <Setup state={state} engine={engine} />}
    </div>
  );
}

// The backdrop has no inputs: a state drawn over it (a clock's tick) leaves it alone.
const Jungle = memo(function Jungle() {
  return (
    <div className="kivo-animals-jungle" aria-hidden>
      <div className="kivo-animals-canopy kivo-animals-canopy-1" />
      <div className={`kivo-animals-canopy kivo-animals-canopy-2 ${LOOP}`} />
      <div className={`kivo-animals-canopy kivo-animals-canopy-3 ${LOOP}`} />
      <span className={`kivo-animals-drift ${LOOP}`} style={{ ...emoji, top: "20%", left: "5%", animationDuration: "7s" }}>🦒</span>
      <span className={`kivo-animals-drift ${LOOP}`} style={{ ...emoji, top: "60%", right: "8%", animationDuration: "9s", animationDelay: "2s" }}>🐘</span>
      <span className={`kivo-animals-drift ${LOOP}`} style={{ ...emoji, bottom: "15%", left: "10%", animationDuration: "11s", animationDelay: "4s" }}>🐊</span>
      <span className={`kivo-animals-drift ${LOOP}`} style={{ ...emoji, bottom: "40%", right: "15%", animationDuration: "8s", animationDelay: "1s" }}>🦓</span>
    </div>
  );
});

/** A button that acts only on the console; on the output it is drawn but inert. */
function Btn({ className, onClick, disabled, on, children, title }: { className: string; onClick?: () => void; disabled?: boolean; on?: boolean; children: ReactNode; title?: string }) {
  return (
    <button type="button" className={className} title={title} disabled={disabled} data-on={on || undefined} tabIndex={onClick ? 0 : -1} onClick={onClick}>
      {children}
    </button>
  );
}

function Setup({ state, engine }: { state: AnimalState; engine?: AnimalEngine }) {
  const group = state.settings?.ageGroup;
  return (
    <div className="kivo-animals-setup">
      <div className="kivo-animals-big" style={emoji}>🌴</div>
      <h1 className="kivo-animals-title" style={{ fontFamily: DISPLAY_FACE }}>
        Animal Sounds<span>Quiz!</span>
      </h1>
      <p className="kivo-animals-lead">Can you guess who's making that sound? 🎧</p>
      <h2 className="kivo-animals-ask">How old are you? 🎂</h2>
      <div className="kivo-animals-bands">
        {ANIMAL_BANDS.map((b) => (
          <Btn key={b.key} className="kivo-animals-band" on={group === b.key} onClick={engine ? () => engine.chooseBand(b.key) : undefined}>
            <span className="kivo-animals-band-label">{b.label}</span>
            <span className="kivo-animals-band-level">{b.difficulty}</span>
          </Btn>
        ))}
      </div>
      {engine && (
        <div className="kivo-animals-actions">
          <Btn className="kivo-animals-play" onClick={() => engine.start()}>Let's Play! 🎉</Btn>
          <Btn className="kivo-animals-browse" onClick={() => engine.openGallery()}>Browse Animals 🐾</Btn>
        </div>
      )}
      <div className="kivo-animals-pills">
        {[["🔊", "Press PLAY to hear"], ["🤔", "Guess the animal"], ["⭐", "Earn stars!"]].map(([icon, text]) => (
          <span key={text} className="kivo-animals-pill"><span style={emoji}>{icon}</span> {text}</span>
        ))}
      </div>
    </div>
  );
}

function Loading() {
  return (
    <div className="kivo-animals-loading">
      <div className="kivo-animals-big" style={emoji}>🦁</div>
      <div className="kivo-animals-loading-text">Loading the Jungle...</div>
      <div className="kivo-animals-dots"><span className={LOOP} /><span className={LOOP} /><span className={LOOP} /></div>
    </div>
  );
}

function Playing({ state, engine }: { state: AnimalState; engine?: AnimalEngine }) {
  const deck = entries(state.deck);
  const choices = entries(state.choices);
  const idx = Number(state.curIdx) || 0;
  const total = deck.length;
  const answer = deck[idx];
  const answered = state.answered === true;
  const feedback = state.feedback as AnimalFeedback | null;
  return (
    <div className="kivo-animals-playing">
      <div className="kivo-animals-topbar">
        <Btn className="kivo-animals-home" title="Home" onClick={engine ? () => engine.home() : undefined}><span style={emoji}>🏠</span></Btn>
        <span className="kivo-animals-score"><span style={emoji}>⭐</span> <strong>{Number(state.score) || 0}</strong></span>
      </div>
      <div className="kivo-animals-progress-text">Question {Math.min(idx + 1, Math.max(total, 1))} of {total}</div>
      <div className="kivo-animals-progress"><div style={{ width: `${total > 0 ? (idx / total) * 100 : 0}%` }} /></div>
      <div className="kivo-animals-prompt">{answered ? "🔊 Listen to the correct sound!" : "🎧 Press PLAY and listen carefully!"}</div>
      <div className="kivo-animals-hear-row">
        <Btn className="kivo-animals-hear" title="Hear Sound" disabled={!engine} onClick={engine ? () => engine.hearAgain() : undefined}>
          <span className={`kivo-animals-hear-icon ${LOOP}`} data-pulse={!answered || undefined} style={emoji}>🔊</span>
          <span className="kivo-animals-hear-label">Hear Sound</span>
        </Btn>
        <div className="kivo-animals-hear-side">
          <div className="kivo-animals-hint">{answered ? "This is the sound of the character!" : "Tap to hear the animal sound!"}</div>
          {state.currentSoundText && (
            <div key={`${idx}-${state.currentSoundText}`} className="kivo-animals-word">{String(state.currentSoundText)}</div>
          )}
        </div>
      </div>
      <div className="kivo-animals-choices">
        {choices.map((c) => {
          const result = !answered ? undefined : c.name === answer?.name ? "correct" : c.name === state.selectedAnimalName ? "wrong" : "locked";
          return (
            <Btn key={c.name} className="kivo-animals-choice" onClick={engine && !answered ? () => engine.answer(c.name) : undefined}>
              <span className="kivo-animals-choice-emoji" style={emoji}>{c.emoji}</span>
              <span className="kivo-animals-choice-name">{c.name}</span>
              {result && <span className="kivo-animals-mark" data-result={result}>{result === "correct" ? "✓" : result === "wrong" ? "✗" : ""}</span>}
            </Btn>
          );
        })}
      </div>
      {feedback?.show && (
        <div className="kivo-animals-toast" data-ok={feedback.ok ? "" : undefined}>
          <span style={emoji}>{feedback.ok ? "🎉" : "❌"}</span> {feedback.ok ? String(feedback.msg) : `Oops! That was actually a ${answer?.name ?? ""}!`}
        </div>
      )}
    </div>
  );
}

const CONFETTI_COLOURS = ["#FFD54F", "#4FC3F7", "#81C784", "#F48FB1", "#CE93D8", "#FF8E53", "#80CBC4"];

interface Piece {
  id: number;
  left: number;
  size: number;
  delay: number;
  fall: number;
  colour: string;
  round: boolean;
}

/** Forty pieces falling once from above the top; each leaves when its fall ends. */
function Confetti() {
  const first = useMemo<Piece[]>(
    () =>
      Array.from({ length: 40 }, (_, id) => ({
        id,
        left: Math.random() * 100,
        size: 8 + Math.random() * 8,
        delay: Math.random() * 0.8,
        fall: 1.2 + Math.random() * 1.8,
        colour: CONFETTI_COLOURS[id % CONFETTI_COLOURS.length],
        round: id % 2 === 0,
      })),
    [],
  );
  const [pieces, setPieces] = useState(first);
  const box = useRef<HTMLDivElement | null>(null);
  useEffect(() => {
    const el = box.current;
    const ended = (e: Event) => {
      const id = Number((e.target as HTMLElement).dataset?.piece);
      if (Number.isInteger(id)) setPieces((all) => all.filter((q) => q.id !== id));
    };
    el?.addEventListener("animationend", ended);
    return () => el?.removeEventListener("animationend", ended);
  }, []);
  return (
    <div ref={box} className="kivo-animals-confetti" aria-hidden>
      {pieces.map((p) => (
        <span key={p.id} data-piece={p.id} className="kivo-animals-confetto"
          style={{ left: `${p.left}%`, width: p.size, height: p.size, background: p.colour, borderRadius: p.round ? "50%" : 2, animationDelay: `${p.delay}s`, animationDuration: `${p.fall}s` }} />
      ))}
    </div>
  );
}

function GameOver({ state, engine }: { state: AnimalState; engine?: AnimalEngine }) {
  const score = Number(state.score) || 0;
  const v = verdict(score, entries(state.deck).length);
  return (
    <div className="kivo-animals-over">
      {v.confetti && <Confetti />}
      <div className="kivo-animals-big" style={emoji}>{v.emoji}</div>
      <h1 className="kivo-animals-over-title" style={{ fontFamily: DISPLAY_FACE }}>{v.title}</h1>
      <p className="kivo-animals-lead">{v.text}</p>
      <div className="kivo-animals-circle"><strong>{score}</strong><span>Points</span></div>
      <div className="kivo-animals-actions">
        <Btn className="kivo-animals-play" onClick={engine ? () => engine.start() : undefined}>🔄 Play Again!</Btn>
        <Btn className="kivo-animals-browse" onClick={engine ? () => engine.home() : undefined}>🏠 Back Home</Btn>
      </div>
    </div>
  );
}

function Gallery({ engine }: { engine?: AnimalEngine }) {
  return (
    <div className="kivo-animals-gallery">
      <div className="kivo-animals-gallery-head">
        <Btn className="kivo-animals-back" title="Back" onClick={engine ? () => engine.closeGallery() : undefined}>← Back</Btn>
        <div>
          <h2 className="kivo-animals-gallery-title" style={{ fontFamily: DISPLAY_FACE }}>Animal Gallery 🐾</h2>
          <div className="kivo-animals-hint">Tap an animal to hear its sound!</div>
        </div>
      </div>
      <div className="kivo-animals-gallery-grid">
        {ANIMALS.map((a) => (
          <Btn key={a.name} className="kivo-animals-gallery-card" onClick={engine ? () => engine.playByName(a.name) : undefined}>
            <span className="kivo-animals-choice-emoji" style={emoji}>{a.emoji}</span>
            <span className="kivo-animals-gallery-name">{a.name}</span>
            <span style={emoji}>🔊</span>
          </Btn>
        ))}
      </div>
    </div>
  );
}
