// Guess the word on the 1280 x 720 canvas: set-up, playing (hearts, clue card, tiles, hint and
// keyboard) and the result card. The console acts on its engine; the output mirrors the state with
// its clock pill, hint button and timer buttons hidden and every control inert.
import { useSyncExternalStore, type ReactNode } from "react";
import type { GameState } from "../frame/engine";
import { ROUND_FACE } from "../frame/faces";
import { GameScaler } from "../frame/GameScaler";
import { useMirror } from "../frame/mirror";
import { useGameStateSync, type GameMode } from "../frame/sync";
import { useGameKeys } from "../frame/useGameKeys";
import { LOOP, useStill } from "../frame/still";
import { TickText } from "../frame/TickText";
import { AGE_BANDS, CATEGORIES, DEFAULT_GUESS_SETTINGS, GUESS_CLOCKS, INITIAL_GUESS_STATE, wrongGuesses, type GuessEngine, type GuessSettings, type GuessState } from "./engine";
import type { WordItem } from "./words";
import "./guess.css";

export interface GuessTheWordProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  /** The console's engine; absent on an output. */
  engine?: GuessEngine | null;
}

export function GuessTheWordGame(p: GuessTheWordProps) {
  return p.mode !== "projection" && p.engine ? <GuessConsole {...p} engine={p.engine} /> : <GuessMirror gameState={p.gameState} />;
}

function GuessConsole({ mode, onStateChange, engine }: GuessTheWordProps & { engine: GuessEngine }) {
  const state = useSyncExternalStore(engine.subscribe.bind(engine), () => engine.getSnapshot());
  useGameStateSync(mode, undefined, onStateChange, state, {});
  useGameKeys(mode, engine);
  const still = useStill(state, GUESS_CLOCKS);
  return (
    <GameScaler mode={mode} still={still}>
      <GuessCanvas state={state} engine={engine} />
    </GameScaler>
  );
}

function GuessMirror({ gameState }: { gameState?: GameState }) {
  const [state, setters] = useMirror<GuessState>(INITIAL_GUESS_STATE as GuessState);
  useGameStateSync("projection", gameState, undefined, state, setters);
  const still = useStill(state, GUESS_CLOCKS);
  return (
    <GameScaler mode="projection" still={still}>
      <GuessCanvas state={state} />
    </GameScaler>
  );
}

const ROWS = ["QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"];
const BUBBLES = [
  { size: 120, colour: "#FFD54F", left: 5, duration: 12, delay: 0 },
  { size: 80, colour: "#4FC3F7", left: 20, duration: 9, delay: 3 },
  { size: 60, colour: "#CE93D8", left: 60, duration: 14, delay: 1 },
  { size: 100, colour: "#81C784", left: 80, duration: 10, delay: 5 },
];
const num = (v: unknown, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
const itemOf = (v: unknown): WordItem | null => {
  const o = v && typeof v === "object" ? (v as Partial<WordItem>) : null;
  return o && typeof o.word === "string" ? { word: o.word, emoji: String(o.emoji ?? ""), clue: String(o.clue ?? ""), category: o.category ?? "animals" } : null;
};

function GuessCanvas({ state, engine }: { state: GuessState; engine?: GuessEngine }) {
  const settings: GuessSettings = { ...DEFAULT_GUESS_SETTINGS, ...((state.settings && typeof state.settings === "object" ? state.settings : {}) as Partial<GuessSettings>) };
  const item = itemOf(state.wordItem);
  const sound = state.isSoundEnabled !== false;
  const toggle = (
    <button type="button" className="kivo-guess-sound" title={sound ? "Mute Sound" : "Unmute Sound"} disabled={!engine} onClick={() => engine?.toggleSound()}>
      {sound ? "🔊" : "🔈"}
    </button>
  );
  return (
    <div className="kivo-guess" data-screen={state.screen} style={{ fontFamily: ROUND_FACE }}>
      {BUBBLES.map((b, i) => (
        <span key={i} className={`kivo-guess-bubble ${LOOP}`} style={{ width: b.size, height: b.size, left: `${b.left}%`, background: b.colour, animationDuration: `${b.duration}s`, animationDelay: `${b.delay}s` }} />
      ))}
      {state.screen === "playing" && item ? (
        <Playing state={state} item={item} settings={settings} engine={engine} toggle={toggle} />
      ) : state.screen === "gameover" && item ? (
        <Result state={state} item={item} engine={engine} />
      ) : (
        <Setup settings={settings} engine={engine} toggle={toggle} />
      )}
    </div>
  );
}

function Setup({ settings, engine, toggle }: { settings: GuessSettings; engine?: GuessEngine; toggle: ReactNode }) {
  return (
    <div className="kivo-guess-setup">
      <div className="kivo-guess-setup-top">{toggle}</div>
      <div className="kivo-guess-brain">🧠</div>
      <h1 className="kivo-guess-title">Guess the Word!</h1>
      <div className="kivo-guess-tagline">Can you figure it out? 🤔✨</div>
      <h2>How old are you? 🎂</h2>
      <div className="kivo-guess-cards">
        {AGE_BANDS.map((b) => (
          <button key={b.key} type="button" className="kivo-guess-card" data-age={b.key} data-on={settings.ageGroup === b.key || undefined} disabled={!engine} onClick={() => engine?.setAge(b.key)}>
            <span className="kivo-guess-card-icon">{b.icon}</span>
            <span className="kivo-guess-card-label">{b.label}</span>
            <span className="kivo-guess-card-text">{b.tagline}</span>
          </button>
        ))}
      </div>
      {engine && (
        <div className="kivo-guess-timer">
          <span>Time Limit! ⏱️</span>
          <button type="button" onClick={() => engine.stepTimer(-1)}>-</button>
          <strong>{settings.timer}s</strong>
          <button type="button" onClick={() => engine.stepTimer(1)}>+</button>
        </div>
      )}
      <h2>Pick a topic! 🎯</h2>
      <div className="kivo-guess-cards">
        {CATEGORIES.map((c) => (
          <button key={c.id} type="button" className="kivo-guess-card kivo-guess-topic" data-category={c.id} data-on={settings.category === c.id || undefined} disabled={!engine} onClick={() => engine?.setCategory(c.id)}>
            <span className="kivo-guess-card-icon">{c.icon}</span>
            <span className="kivo-guess-card-label">{c.label}</span>
          </button>
        ))}
      </div>
      <button type="button" className="kivo-guess-play" disabled={!engine} onClick={() => engine?.newRound()}>Let's Play! 🚀</button>
    </div>
  );
}

function Playing({ state, item, settings, engine, toggle }: { state: GuessState; item: WordItem; settings: GuessSettings; engine?: GuessEngine; toggle: ReactNode }) {
  const guesses = strings(state.guesses);
  const revealed = Array.isArray(state.revealed) ? state.revealed.map(Boolean) : [];
  const word = item.word.toLowerCase();
  const wrong = wrongGuesses(word, guesses).length;
  const time = num(state.timeRemaining);
  const hints = num(state.hintsLeft);
  const share = revealed.length ? revealed.filter(Boolean).length / revealed.length : 0;
  const category = CATEGORIES.find((c) => c.id === item.category);
  return (
    <div className="kivo-guess-playing">
      <div className="kivo-guess-top">
        <button type="button" className="kivo-guess-home" disabled={!engine} onClick={() => engine?.home()}>🏠 Home</button>
        <span className="kivo-guess-top-mid">
          {engine && <span className={`kivo-guess-clock ${LOOP}`} data-urgent={time <= 10 || undefined}><TickText text={`⏱️ ${time}s`} /></span>}
          {engine && toggle}
        </span>
        <span className="kivo-guess-score">⭐ {num(state.score)}</span>
      </div>
      <div className="kivo-guess-hearts">
        {Array.from({ length: settings.maxAttempts }, (_, i) => <span key={i}>{i < wrong ? "🖤" : "❤️"}</span>)}
      </div>
      <div className="kivo-guess-clue">
        <span className="kivo-guess-tag">{category ? `${category.icon} ${category.label}` : item.category}</span>
        <span className="kivo-guess-emoji">{item.emoji}</span>
        <span className="kivo-guess-clue-text">{item.clue}</span>
      </div>
      <div className="kivo-guess-tiles" data-word-length={word.length}>
        {[...word].map((ch, i) => (
          <span key={i} className="kivo-guess-tile" data-shown={revealed[i] || undefined}>{revealed[i] ? ch.toUpperCase() : ""}</span>
        ))}
      </div>
      <div className="kivo-guess-hint-row">
        {engine && (
          <>
            <button type="button" className="kivo-guess-hint" disabled={hints <= 0} onClick={() => engine.hint()}>💡 Hint!</button>
            <span className="kivo-guess-hints-left">{hints} {hints === 1 ? "hint" : "hints"} left</span>
          </>
        )}
        <span className="kivo-guess-stars">
          {[0.33, 0.66, 1].map((t) => <span key={t} data-lit={share >= t || undefined}>⭐</span>)}
        </span>
      </div>
      <div className="kivo-guess-keyboard">
        {ROWS.map((row) => (
          <div key={row} className="kivo-guess-key-row">
            {[...row].map((k) => {
              const l = k.toLowerCase();
              const mark = guesses.includes(l) ? (word.includes(l) ? "right" : "wrong") : undefined;
              return (
                <button key={k} type="button" className="kivo-guess-key" data-letter={l} data-mark={mark} disabled={!engine || !!mark} tabIndex={engine ? 0 : -1} onClick={() => engine?.guess(l)}>{k}</button>
              );
            })}
          </div>
        ))}
      </div>
    </div>
  );
}

function Result({ state, item, engine }: { state: GuessState; item: WordItem; engine?: GuessEngine }) {
  const won = !!state.won;
  return (
    <div className="kivo-guess-result" data-won={won || undefined}>
      <div className="kivo-guess-result-icon">{won ? "🎉" : "😅"}</div>
      <div className="kivo-guess-result-title">{won ? "You got it!" : "Oops! Try again!"}</div>
      <div className="kivo-guess-result-text">{won ? `+${num(state.addedScore)} points! Amazing job! 🚀` : "The word was..."}</div>
      <div className="kivo-guess-result-word">{item.word.toUpperCase()}</div>
      <div className="kivo-guess-result-buttons">
        <button type="button" disabled={!engine} onClick={() => engine?.newRound()}>▶ Next Word!</button>
        <button type="button" disabled={!engine} onClick={() => engine?.home()}>🏠 Home</button>
      </div>
    </div>
  );
}
