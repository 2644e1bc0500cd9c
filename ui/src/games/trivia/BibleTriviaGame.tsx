// Bible trivia on the 1280 x 720 canvas: set-up in three steps, the quiz, the results with the
// closing verse and the leaderboard. The console plays it on its engine; an output mirrors the
// relayed state, looks the chosen questions up in its own copy of the bank and has no working
// control.
import { memo, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { fontService } from "../../settings/FontService";
import { GameScaler } from "../frame/GameScaler";
import { DISPLAY_FACE, ROUND_FACE } from "../frame/faces";
import type { GameState } from "../frame/engine";
import { useMirror } from "../frame/mirror";
import { useGameStateSync, type GameMode } from "../frame/sync";
import { LOOP, useStill } from "../frame/still";
import { TickText } from "../frame/TickText";
import { seededRandom } from "../random";
import { loadTriviaBank, triviaIndexes, type TriviaBank } from "./bank";
import {
  averageSpeed,
  CATEGORIES,
  CATEGORY_DOTS,
  DEFAULT_SETTINGS,
  DIFFICULTIES,
  difficultyOf,
  INITIAL_TRIVIA_STATE,
  TRIVIA_CLOCKS,
  LENGTHS,
  PLAYER_COUNTS,
  POWER_UPS,
  rankOf,
  TURN_DURATIONS,
  type PowerUpId,
  type TriviaEngine,
  type TriviaSettings,
  type TriviaSnapshot,
  type TriviaState,
} from "./engine";
import { NAME_MAX, pageStorage, readLeaderboard, type LeaderboardEntry } from "./leaderboard";
import type { TriviaQuestion } from "./types";
import "./trivia.css";

const LETTERS = ["A", "B", "C", "D"] as const;
const STEPS = ["1. CATEGORY 📜", "2. RULES ⚙️", "3. PLAYERS 👥"] as const;

export interface BibleTriviaProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  /** The console's engine; absent on an output. */
  engine?: TriviaEngine | null;
}

export function BibleTriviaGame(p: BibleTriviaProps) {
  useEffect(() => void fontService.registerAllCustomFonts(), []);
  return p.mode !== "projection" && p.engine ? <TriviaConsole {...p} engine={p.engine} /> : <TriviaMirror gameState={p.gameState} />;
}

function TriviaConsole({ mode, onStateChange, engine }: BibleTriviaProps & { engine: TriviaEngine }) {
  const snap = useSyncExternalStore(engine.subscribe.bind(engine), () => engine.getSnapshot());
  useGameStateSync(mode, undefined, onStateChange, snap.state, {});
  useEffect(() => engine.attach(), [engine]);
  const still = useStill(snap.state, TRIVIA_CLOCKS);
  return (
    <GameScaler mode={mode} still={still}>
      <TriviaCard state={snap.state} bank={snap.bank} bankError={snap.bankError} snap={snap} engine={engine} />
    </GameScaler>
  );
}

/** The output's copy of the bank, loaded when the view first mounts. */
function useBank(): { bank: TriviaBank | null; error: string } {
  const [out, setOut] = useState<{ bank: TriviaBank | null; error: string }>({ bank: null, error: "" });
  useEffect(() => {
    let live = true;
    loadTriviaBank().then(
      (bank) => live && setOut({ bank, error: "" }),
      (e: unknown) => live && setOut({ bank: null, error: `The question bank could not be loaded: ${e instanceof Error ? e.message : String(e)}` }),
    );
    return () => {
      live = false;
    };
  }, []);
  return out;
}

function TriviaMirror({ gameState }: { gameState?: GameState }) {
  const [state, setters] = useMirror<TriviaState>(INITIAL_TRIVIA_STATE as TriviaState);
  useGameStateSync("projection", gameState, undefined, state, setters);
  const { bank, error } = useBank();
  const still = useStill(state, TRIVIA_CLOCKS);
  return (
    <GameScaler mode="projection" still={still}>
      <TriviaCard state={readState(state)} bank={bank} bankError={error} />
    </GameScaler>
  );
}

const int = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? Math.trunc(v) : fallback);
const bool = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const obj = (v: unknown): Record<string, unknown> => (v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {});
const ints = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is number => Number.isInteger(x)) : []);

/** A received state in the shape the screens draw: every key of the wrong type takes its initial value. */
export function readState(raw: GameState): TriviaState {
  const d = INITIAL_TRIVIA_STATE;
  const set = obj(raw.settings);
  const pu = obj(raw.powerups);
  const fb = obj(raw.feedback);
  const screens = ["menu", "playing", "gameover", "leaderboard"];
  const settings: TriviaSettings = {
    category: CATEGORIES.some((c) => c.id === set.category) ? (set.category as TriviaSettings["category"]) : DEFAULT_SETTINGS.category,
    difficulty: difficultyOf(set.difficulty).id,
    turnDuration: Math.max(1, int(set.turnDuration, DEFAULT_SETTINGS.turnDuration)),
    maxQuestions: int(set.maxQuestions, DEFAULT_SETTINGS.maxQuestions),
    isSoundEnabled: bool(set.isSoundEnabled, true),
    playerCount: Math.min(4, Math.max(1, int(set.playerCount, 1))),
  };
  return {
    screen: screens.includes(raw.screen as string) ? (raw.screen as TriviaState["screen"]) : "menu",
    settings,
    gameQs: ints(raw.gameQs),
    curIdx: int(raw.curIdx, 0),
    score: int(raw.score, 0),
    lives: int(raw.lives, d.lives),
    streak: int(raw.streak, 0),
    bestStreak: int(raw.bestStreak, 0),
    timeLeft: Math.max(0, int(raw.timeLeft, d.timeLeft)),
    answered: bool(raw.answered, false),
    totalTime: int(raw.totalTime, 0),
    answeredCount: int(raw.answeredCount, 0),
    powerups: Object.fromEntries(POWER_UPS.map(({ id }) => [id, Math.max(0, int(pu[id], 0))])) as Record<PowerUpId, number>,
    showHint: bool(raw.showHint, false),
    feedback: { show: bool(fb.show, false), ok: bool(fb.ok, true), msg: str(fb.msg) },
    finalVerse: str(raw.finalVerse),
    lockedOptions: ints(raw.lockedOptions),
    currentPlayer: Math.max(1, int(raw.currentPlayer, 1)),
    isPaused: bool(raw.isPaused, false),
  };
}

interface CardProps {
  state: TriviaState;
  bank: TriviaBank | null;
  bankError: string;
  snap?: TriviaSnapshot;
  engine?: TriviaEngine;
}

/** A control that acts only in the console; on an output it is drawn but does nothing. */
function Btn({ on, className, children, disabled, title, data }: { on?: () => void; className: string; children: ReactNode; disabled?: boolean; title?: string; data?: Record<string, string | boolean | undefined> }) {
  return (
    <button type="button" className={className} title={title} tabIndex={on ? 0 : -1} disabled={disabled} data-inert={on ? undefined : true}
      onClick={on && !disabled ? () => on() : undefined} {...Object.fromEntries(Object.entries(data ?? {}).map(([k, v]) => [`data-${k}`, v === false ? undefined : v]))}>
      {children}
    </button>
  );
}

function TriviaCard(p: CardProps) {
  const { state } = p;
  return (
    <div className="kivo-trivia" data-screen={state.screen} style={{ fontFamily: ROUND_FACE }}>
      <Sky />
      <div className="kivo-trivia-body">
        {state.screen === "playing" ? <Quiz {...p} />
          : state.screen === "gameover" ? <Results {...p} />
          : state.screen === "leaderboard" ? <Leaderboard {...p} />
          : <Setup {...p} />}
      </div>
      {p.bankError && <div className="kivo-trivia-error" role="alert">{p.bankError}</div>}
    </div>
  );
}

// The backdrop has no inputs: a state drawn over it (a clock's tick) leaves it alone.
const Sky = memo(function Sky() {
  const stars = useMemo(() => {
    const r = seededRandom(70103);
    return Array.from({ length: 40 }, () => ({ size: 1 + r() * 3, left: r() * 100, top: r() * 100, period: 1.5 + r() * 3, delay: r() * 3 }));
  }, []);
  return (
    <div className="kivo-trivia-sky" aria-hidden="true">
      {stars.map((s, i) => (
        <span key={i} className={`kivo-trivia-star ${LOOP}`} style={{ width: s.size, height: s.size, left: `${s.left}%`, top: `${s.top}%`, animationDuration: `${s.period}s`, animationDelay: `${s.delay}s` }} />
      ))}
      {[0, 1, 2, 3].map((i) => <span key={`c${i}`} className={`kivo-trivia-cloud kivo-trivia-cloud-${i} ${LOOP}`} />)}
    </div>
  );
});

// ---- set-up ----

function Setup({ state, bank, snap, engine }: CardProps) {
  const step = snap?.step ?? 1;
  const s = state.settings;
  const counts = useMemo(() => (bank ? Object.fromEntries(CATEGORIES.map((c) => [c.id, triviaIndexes(bank, c.id).length])) : null), [bank]);
  const act = (fn: () => void) => (engine ? fn : undefined);
  const catName = CATEGORIES.find((c) => c.id === s.category)?.name ?? "";
  return (
    <div className="kivo-trivia-setup" data-step={step} data-locked={engine ? undefined : true}>
      <header className="kivo-trivia-setup-head">
        <span className="kivo-trivia-dove">🕊️</span>
        <span className="kivo-trivia-title" style={{ fontFamily: DISPLAY_FACE }}>VedovAzida</span>
        <nav className="kivo-trivia-steps">
          {STEPS.map((label, i) => (
            <Btn key={label} className="kivo-trivia-step" on={act(() => engine!.setStep(i + 1))} data={{ on: step === i + 1, done: step > i + 1 }}>{label}</Btn>
          ))}
        </nav>
      </header>
      <main className="kivo-trivia-setup-main">
        {step === 1 && (
          <section>
            <h2 className="kivo-trivia-h">Choose Category</h2>
            <div className="kivo-trivia-cats">
              {CATEGORIES.map((c) => (
                <Btn key={c.id} className="kivo-trivia-cat" on={act(() => engine!.setCategory(c.id))} data={{ on: s.category === c.id, cat: c.id }}>
                  <span className="kivo-trivia-cat-icon">{c.icon}</span>
                  <strong>{c.name}</strong>
                  <small>{c.blurb}</small>
                  <em className="kivo-trivia-cat-count">{counts ? `${counts[c.id]} questions` : "…"}</em>
                </Btn>
              ))}
            </div>
          </section>
        )}
        {step === 2 && (
          <section>
            <h2 className="kivo-trivia-h">Difficulty Level</h2>
            <div className="kivo-trivia-row">
              {DIFFICULTIES.map((d) => (
                <Btn key={d.id} className="kivo-trivia-choice kivo-trivia-diff" on={act(() => engine!.setDifficulty(d.id))} data={{ on: s.difficulty === d.id }}>
                  <strong>{d.label}</strong>
                  <small>{d.blurb}</small>
                </Btn>
              ))}
            </div>
            <h2 className="kivo-trivia-h">Question Timer</h2>
            <div className="kivo-trivia-row">
              {TURN_DURATIONS.map((t) => (
                <Btn key={t} className="kivo-trivia-choice kivo-trivia-timer" on={act(() => engine!.setTurnDuration(t))} data={{ on: s.turnDuration === t }}>{`${t}s`}</Btn>
              ))}
            </div>
            <h2 className="kivo-trivia-h">Sound</h2>
            <Btn className="kivo-trivia-choice kivo-trivia-sound" on={act(() => engine!.toggleSound())} data={{ on: s.isSoundEnabled }}>
              {s.isSoundEnabled ? "🔊 SOUND ON" : "🔇 SOUND OFF"}
            </Btn>
          </section>
        )}
        {step === 3 && (
          <section className="kivo-trivia-step3">
            <div>
              <h2 className="kivo-trivia-h">Number of Players</h2>
              <div className="kivo-trivia-row">
                {PLAYER_COUNTS.map((n) => (
                  <Btn key={n} className="kivo-trivia-choice kivo-trivia-players" on={act(() => engine!.setPlayerCount(n))} data={{ on: s.playerCount === n }}>
                    {`${n} PLAYER${n === 1 ? "" : "S"}`}
                  </Btn>
                ))}
              </div>
              <h2 className="kivo-trivia-h">Mission Length</h2>
              <div className="kivo-trivia-row">
                {LENGTHS.map((n) => (
                  <Btn key={n} className="kivo-trivia-choice kivo-trivia-length" on={act(() => engine!.setMaxQuestions(n))} data={{ on: s.maxQuestions === n }}>{`${n} Qs`}</Btn>
                ))}
              </div>
            </div>
            <div className="kivo-trivia-quest">
              <h2 className="kivo-trivia-h">Your Quest</h2>
              <div className="kivo-trivia-quest-ready">READY FOR QUEST! 🕊️</div>
              <dl className="kivo-trivia-summary">
                <dt>Category</dt><dd>{catName}</dd>
                <dt>Difficulty</dt><dd>{difficultyOf(s.difficulty).label}</dd>
                <dt>Timer</dt><dd>{`${s.turnDuration}s per question`}</dd>
                <dt>Players</dt><dd>{s.playerCount}</dd>
                <dt>Length</dt><dd>{`${s.maxQuestions} questions`}</dd>
                <dt>Sound</dt><dd>{s.isSoundEnabled ? "On" : "Off"}</dd>
              </dl>
            </div>
          </section>
        )}
      </main>
      <footer className="kivo-trivia-setup-foot">
        {step >= 2 ? <Btn className="kivo-trivia-back" on={act(() => engine!.setStep(step - 1))}>BACK</Btn> : <span />}
        {step < 3 ? (
          <Btn className="kivo-trivia-continue" on={act(() => engine!.setStep(step + 1))}>CONTINUE</Btn>
        ) : (
          <Btn className="kivo-trivia-start" on={act(() => engine!.start())} disabled={!bank}>START ADVENTURE!</Btn>
        )}
      </footer>
    </div>
  );
}

// ---- the quiz ----

function Quiz({ state, bank, snap, engine }: CardProps) {
  const s = state;
  const q: TriviaQuestion | undefined = bank?.[s.gameQs[s.curIdx]];
  const total = s.gameQs.length;
  const turn = s.settings.turnDuration;
  const hearts = difficultyOf(s.settings.difficulty).lives;
  const act = (fn: () => void) => (engine ? fn : undefined);
  // Extra time can take the clock past the question's length: the bars stop at full.
  const timeShare = Math.min(1, Math.max(0, s.timeLeft / turn));
  const progress = total ? Math.min(1, (s.curIdx + 1) / total) : 0;
  const showNext = !!engine && engine.canNext();
  return (
    <div className="kivo-trivia-quiz">
      <div className="kivo-trivia-top">
        <span className="kivo-trivia-hearts" data-lives={s.lives}>
          {Array.from({ length: hearts }, (_, i) => <span key={i} className="kivo-trivia-heart" data-lost={i >= s.lives || undefined}>❤️</span>)}
        </span>
        {s.settings.playerCount > 1 && <span className="kivo-trivia-player">{`👤 PLAYER ${s.currentPlayer}`}</span>}
        <span className="kivo-trivia-top-end">
          {engine && (
            <>
              <Btn className="kivo-trivia-pause" on={() => engine.togglePause()}>⏸️ PAUSE</Btn>
              <Btn className="kivo-trivia-end" on={() => engine.end()}>🛑 END</Btn>
            </>
          )}
          <span className="kivo-trivia-score">{`⭐ ${s.score}`}</span>
        </span>
      </div>
      <div className="kivo-trivia-bars">
        <div className="kivo-trivia-bar kivo-trivia-progress"><div style={{ width: `${progress * 100}%` }} /></div>
        <div className="kivo-trivia-timer-row">
          <div className="kivo-trivia-bar kivo-trivia-clock" data-low={s.timeLeft < 5 || undefined}><div style={{ width: `${timeShare * 100}%` }} /></div>
          <span className="kivo-trivia-seconds"><TickText text={`${s.timeLeft}s`} /></span>
        </div>
      </div>
      <div className="kivo-trivia-powerups" data-disabled={s.answered || !engine || undefined}>
        {POWER_UPS.map((pu) => (
          <Btn key={pu.id} className="kivo-trivia-powerup" on={act(() => engine!.powerUp(pu.id))} disabled={s.answered || !engine}
            data={{ id: pu.id, used: s.powerups[pu.id] <= 0 }} title={pu.label}>
            <span>{pu.icon}</span>
            <small>{pu.label}</small>
            <b className="kivo-trivia-powerup-count">{s.powerups[pu.id]}</b>
          </Btn>
        ))}
      </div>
      {s.streak >= 3 && <div className="kivo-trivia-streak">{`🔥 ${s.streak}x Streak! Bonus Mode!`}</div>}
      <div className="kivo-trivia-panel">
        <div className="kivo-trivia-panel-head">
          {q && <span className="kivo-trivia-dot" style={{ background: CATEGORY_DOTS[q.cat] }} />}
          <span className="kivo-trivia-count">{`Question ${s.curIdx + 1} of ${total}`}</span>
        </div>
        <div className="kivo-trivia-question">{q ? q.q : bank ? "" : "Loading questions…"}</div>
        {s.showHint && q && <div className="kivo-trivia-hint">{`💡 HINT: ${q.hint}`}</div>}
      </div>
      <div className="kivo-trivia-options">
        {(q?.opts ?? ["", "", "", ""]).map((text, i) => {
          const locked = s.lockedOptions.includes(i);
          const result = s.answered && q ? (i === q.ans ? "right" : "faded") : undefined;
          return (
            <Btn key={i} className="kivo-trivia-option" on={act(() => engine!.answer(i))} disabled={locked || s.answered || !engine}
              data={{ locked: locked, result }}>
              <span className="kivo-trivia-letter">{LETTERS[i]}</span>
              <span className="kivo-trivia-option-text">{text}</span>
            </Btn>
          );
        })}
      </div>
      <div className="kivo-trivia-foot">
        {s.feedback.show && (
          <div className="kivo-trivia-feedback" data-ok={s.feedback.ok || undefined}>
            <span className="kivo-trivia-feedback-icon">{s.feedback.ok ? "🌟" : "❌"}</span>
            <span className="kivo-trivia-feedback-msg">{s.feedback.msg}</span>
          </div>
        )}
        {showNext && engine && (
          <Btn className="kivo-trivia-next" on={() => engine.next()}>{engine.isLastQuestion() ? "Go to Results →" : "Next Mission →"}</Btn>
        )}
      </div>
      {s.isPaused && (
        <div className="kivo-trivia-overlay">
          <div className="kivo-trivia-dialog">
            <h2 style={{ fontFamily: DISPLAY_FACE }}>PAUSED</h2>
            <Btn className="kivo-trivia-resume" on={act(() => engine!.togglePause())}>RESUME</Btn>
            <Btn className="kivo-trivia-quit" on={act(() => engine!.quitToMenu())}>QUIT TO MENU</Btn>
          </div>
        </div>
      )}
      {!!snap?.toast && (
        <div className="kivo-trivia-overlay kivo-trivia-toast">
          <div className="kivo-trivia-dialog">
            <div className="kivo-trivia-toast-icon">👤</div>
            <h2 style={{ fontFamily: DISPLAY_FACE }}>{`Player ${snap.toast}`}</h2>
            <div>Get Ready!</div>
          </div>
        </div>
      )}
    </div>
  );
}

// ---- results and leaderboard ----

function Results({ state, snap, engine }: CardProps) {
  const s = state;
  const rank = rankOf(s.score);
  return (
    <div className="kivo-trivia-results">
      <div className="kivo-trivia-rank-icon">{rank.icon}</div>
      <h1 className="kivo-trivia-rank" style={{ fontFamily: DISPLAY_FACE }}>{rank.title}</h1>
      <div className="kivo-trivia-rank-text">{rank.text}</div>
      <div className="kivo-trivia-boxes">
        <Box label="Total Score" value={String(s.score)} />
        <Box label="Completed" value={`${s.answeredCount}/${s.gameQs.length}`} />
        <Box label="Best Streak" value={String(s.bestStreak)} />
        <Box label="Avg Speed" value={`${averageSpeed(s.totalTime, s.answeredCount)}s`} />
      </div>
      <div className="kivo-trivia-verse">
        <div className="kivo-trivia-verse-head">✨ WORD OF THE DAY</div>
        <div className="kivo-trivia-verse-text">{s.finalVerse}</div>
      </div>
      {engine && snap && !snap.saved && (
        <div className="kivo-trivia-save">
          <div className="kivo-trivia-save-head">SAVE YOUR SCORE TO LEADERBOARD</div>
          <form onSubmit={(e) => { e.preventDefault(); engine.save(); }}>
            <input className="kivo-trivia-name" placeholder="Enter Name..." maxLength={NAME_MAX} value={snap.name} onChange={(e) => engine.setName(e.target.value)} />
            <button type="submit" className="kivo-trivia-save-button" disabled={snap.name.trim() === ""}>SAVE 🏆</button>
          </form>
        </div>
      )}
      <div className="kivo-trivia-row kivo-trivia-results-foot">
        <Btn className="kivo-trivia-again" on={engine ? () => engine.start() : undefined}>🎮 Play Again</Btn>
        <Btn className="kivo-trivia-menu" on={engine ? () => engine.mainMenu() : undefined}>🏠 Main Menu</Btn>
      </div>
    </div>
  );
}

function Box({ label, value }: { label: string; value: string }) {
  return (
    <div className="kivo-trivia-box" data-box={label}>
      <b>{value}</b>
      <small>{label}</small>
    </div>
  );
}

function Leaderboard({ state, engine }: CardProps) {
  // Read afresh from storage whenever the screen is drawn anew (a save changes the score shown).
  const [list, setList] = useState<LeaderboardEntry[]>([]);
  useEffect(() => setList(engine ? engine.readLeaderboard() : readLeaderboard(pageStorage())), [engine, state.score, state.screen]);
  return (
    <div className="kivo-trivia-board">
      <h1 style={{ fontFamily: DISPLAY_FACE }}>Leaderboard</h1>
      <ol className="kivo-trivia-board-list">
        {list.map((e, i) => (
          <li key={i} className="kivo-trivia-board-row">
            <span className="kivo-trivia-board-name">{`${i + 1}. ${e.name}`}</span>
            <span className="kivo-trivia-board-score">{e.score}</span>
          </li>
        ))}
      </ol>
      <Btn className="kivo-trivia-menu" on={engine ? () => engine.mainMenu() : undefined}>Main Menu</Btn>
    </div>
  );
}
