// The tug-of-war screens on the 1280 x 720 canvas: lobby, set-up menu, arena with rope, HUD,
// question card, operator toolbar and results. The console draws from its engine and acts on it;
// the output draws the mirrored state only, every control inert, and moves its rope by a short
// transition between the states it receives.
import { useEffect, useMemo, useState, useSyncExternalStore, type CSSProperties } from "react";
import { msToNextSecond } from "../../core/clock";
import { TROPHY_URL, TUG_PULL_URL, TUG_REST_URL } from "../art/art";
import type { GameState } from "../frame/engine";
import { ROUND_FACE } from "../frame/faces";
import { GameScaler } from "../frame/GameScaler";
import { useMirror } from "../frame/mirror";
import { RELAY_INTERVAL_MS } from "../frame/relay";
import { useGameStateSync, type GameMode } from "../frame/sync";
import { useGameKeys } from "../frame/useGameKeys";
import { LOOP, useStill } from "../frame/still";
import { TickText } from "../frame/TickText";
import { seededRandom } from "../random";
import {
  INITIAL_TUG_STATE, KNOCKOUT, TUG_CLOCKS, MATCH_DURATIONS, MAX_QUESTIONS, teamName, TURN_DURATIONS, URGENT_SECONDS,
  type MenuStep, type Side, type TugEngine, type TugSettings, type TugSnapshot, type TugState,
} from "./engine";
import { AGE_GROUPS, DIFFICULTIES, generateMathProblem, searchTopics, topicOf, type MathProblem } from "./problems";
import "./tug.css";

export interface MathAdventureProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  /** The console's engine; absent on an output. */
  engine?: TugEngine | null;
}

export function MathAdventureGame(p: MathAdventureProps) {
  return p.mode !== "projection" && p.engine ? <TugConsole {...p} engine={p.engine} /> : <TugMirror gameState={p.gameState} />;
}

function TugConsole({ mode, onStateChange, engine }: MathAdventureProps & { engine: TugEngine }) {
  const snap = useSyncExternalStore(engine.subscribe.bind(engine), () => engine.getSnapshot());
  useGameStateSync(mode, undefined, onStateChange, snap.state, {});
  useGameKeys(mode, engine);
  const still = useStill(snap.state, TUG_CLOCKS);
  return (
    <GameScaler mode={mode} still={still}>
      <TugCanvas mode={mode} state={snap.state} snap={snap} engine={engine} />
    </GameScaler>
  );
}

function TugMirror({ gameState }: { gameState?: GameState }) {
  const [state, setters] = useMirror<TugState>(INITIAL_TUG_STATE as TugState);
  useGameStateSync("projection", gameState, undefined, state, setters);
  const still = useStill(state, TUG_CLOCKS);
  return (
    <GameScaler mode="projection" still={still}>
      <TugCanvas mode="projection" state={state} />
    </GameScaler>
  );
}

interface CanvasProps {
  mode: GameMode;
  state: TugState;
  snap?: TugSnapshot;
  engine?: TugEngine;
}

const KEYS: Record<Side, string[]> = { left: ["A", "S", "D"], right: ["J", "K", "L"] };
const num = (v: unknown, fallback = 0) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
const perSide = (v: unknown): { left: number; right: number } => {
  const o = (v && typeof v === "object" ? v : {}) as Record<string, unknown>;
  return { left: num(o.left), right: num(o.right) };
};
const problemOf = (v: unknown): MathProblem => {
  const o = (v && typeof v === "object" ? v : {}) as Partial<MathProblem>;
  return { q: typeof o.q === "string" ? o.q : "...", a: num(o.a), options: Array.isArray(o.options) ? o.options.map((x) => num(x)) : [0, 0, 0] };
};
const settingsOf = (v: unknown): TugSettings => ({ ...INITIAL_TUG_STATE.gameSettings, ...((v && typeof v === "object" ? v : {}) as Partial<TugSettings>) });
const mmss = (s: number) => `${String(Math.floor(s / 60)).padStart(2, "0")}:${String(s % 60).padStart(2, "0")}`;

function TugCanvas({ mode, state, snap, engine }: CanvasProps) {
  const g = settingsOf(state.gameSettings);
  const status = state.gameStatus;
  const offset = num(state.ropeOffset);
  const topic = topicOf(g.topic);
  const playing = status === "playing";
  const menuShown = !!state.isMenuOpen || (mode === "preview" && status === "waiting");
  return (
    <div className="kivo-tug" data-status={status} data-mode={mode} style={{ fontFamily: ROUND_FACE }}>
      <div className="kivo-tug-sky" />
      <div className="kivo-tug-grass" />
      {[0, 1, 2].map((i) => <div key={i} className={`kivo-tug-cloud kivo-tug-cloud-${i} ${LOOP}`} />)}
      <header className="kivo-tug-header">
        <div className="kivo-tug-title">Dora Vazoradav</div>
        <div className="kivo-tug-subtitle">{status === "playing" && topic ? `${topic.icon} ${topic.name.toUpperCase()} BATTLE` : "LIVE STAGE TOURNAMENT"}</div>
      </header>
      <Arena state={state} offset={offset} mode={mode} />
      {(playing || status === "countdown") && <Hud state={state} g={g} offset={offset} />}
      {playing && <Gauge g={g} offset={offset} />}
      {playing && <QuestionCard state={state} g={g} engine={engine} />}
      <Feedback state={state} />
      {status === "countdown" && (
        <div className="kivo-tug-countdown"><TickText text={num(state.countdown) > 0 ? String(num(state.countdown)) : "READY? PULL!"} /></div>
      )}
      {playing && engine && <Toolbar state={state} g={g} engine={engine} />}
      {status === "waiting" && mode === "live" && engine && !state.isMenuOpen && (
        <button type="button" className="kivo-tug-configure" onClick={() => engine.openMenu()}>⚙️ CONFIGURE MATCH</button>
      )}
      {status === "waiting" && mode === "projection" && !state.isMenuOpen && <Lobby g={g} />}
      {status === "finished" && <Results state={state} g={g} offset={offset} engine={engine} />}
      {menuShown && <Menu state={state} g={g} snap={snap} engine={engine} />}
    </div>
  );
}

function Arena({ state, offset, mode }: { state: TugState; offset: number; mode: GameMode }) {
  const playing = state.gameStatus === "playing";
  const pulling = playing && !state.isPaused;
  const active = state.activeSide === "left" || state.activeSide === "right" ? state.activeSide : null;
  // The output moves between the states it is sent; the console's own easing already runs every 16 ms.
  const glide: CSSProperties = mode === "projection" ? { transition: `left ${RELAY_INTERVAL_MS}ms linear` } : {};
  return (
    <div className="kivo-tug-arena">
      <div className="kivo-tug-ko kivo-tug-ko-left"><span>KO LINE</span></div>
      <div className="kivo-tug-ko kivo-tug-ko-right"><span>KO LINE</span></div>
      <div className="kivo-tug-centre"><span className="kivo-tug-flag">🚩</span></div>
      <img className={`kivo-tug-rope ${LOOP}`} alt="" draggable={false} src={pulling ? TUG_PULL_URL : TUG_REST_URL} data-offset={offset.toFixed(2)}
        data-motion={playing ? (active ? `pull-${active}` : "strain") : "rest"} style={{ left: `${50 + 1.5 * offset}%`, ...glide }} />
      {(["left", "right"] as const).map((side) => {
        const stunned = side === "left" ? !!state.leftStunned : !!state.rightStunned;
        return (
          <div key={side} className={`kivo-tug-anchor kivo-tug-anchor-${side} ${LOOP}`} data-stunned={stunned || undefined}
            style={{ left: `${(side === "left" ? 30 : 70) + 1.5 * offset}%`, ...glide }}>
            {stunned && <span className={`kivo-tug-dizzy ${LOOP}`}>💫 💫</span>}
          </div>
        );
      })}
    </div>
  );
}

function Gauge({ g, offset }: { g: TugSettings; offset: number }) {
  return (
    <div className="kivo-tug-gauge">
      <span className="kivo-tug-clamp kivo-tug-red">{g.teamAName}</span>
      <div className="kivo-tug-gauge-track">
        <div className="kivo-tug-gauge-mark" />
        <div className="kivo-tug-gauge-bead" style={{ left: `${Math.max(0, Math.min(100, 50 + 0.9 * offset))}%` }} />
      </div>
      <span className="kivo-tug-clamp kivo-tug-blue">{g.teamBName}</span>
    </div>
  );
}

function Hud({ state, g, offset }: { state: TugState; g: TugSettings; offset: number }) {
  const scores = perSide(state.scores);
  const streaks = perSide(state.streaks);
  const turns = perSide(state.turnsCompleted);
  const playing = state.gameStatus === "playing";
  const turnLeft = num(state.turnTimeLeft);
  const max = g.maxQuestions;
  return (
    <div className="kivo-tug-hud">
      {(["left", "right"] as const).map((side) => {
        const toward = side === "left" ? -offset : offset;
        const running = playing && state.currentTurn === side ? 1 : 0;
        return (
          <div key={side} className={`kivo-tug-panel kivo-tug-panel-${side}`} data-turn={state.currentTurn === side || undefined}>
            <div className="kivo-tug-panel-name kivo-tug-clamp">{teamName(g, side)}</div>
            {streaks[side] >= 2 && <span className="kivo-tug-streak" title={`${streaks[side]} correct in a row`}>🔥 {streaks[side]}</span>}
            <div className={`kivo-tug-score kivo-tug-score-${side}`}>{scores[side]}</div>
            <div className="kivo-tug-panel-turn">TURN {Math.min(max, turns[side] + running)}/{max}</div>
            {-toward >= 35 ? <div className={`kivo-tug-danger ${LOOP}`}>⚠️ KO DANGER!</div> : toward > 5 ? <div className="kivo-tug-notches">+{Math.round(toward)} NOTCHES</div> : null}
            <div className="kivo-tug-panel-clock"><div style={{ width: `${state.currentTurn === side && playing ? (100 * turnLeft) / Math.max(1, g.turnDuration) : 0}%` }} /></div>
          </div>
        );
      })}
      <div className="kivo-tug-hud-centre">
        {state.isPaused ? (
          <div className="kivo-tug-paused">⏸ MATCH PAUSED</div>
        ) : g.matchDuration > 0 ? (
          <>
            <div className="kivo-tug-hud-label">TIME REMAINING</div>
            <div className="kivo-tug-hud-value"><TickText text={mmss(num(state.matchTimeLeft))} /></div>
          </>
        ) : (
          <>
            <div className="kivo-tug-hud-value">ROUND {Math.min(max, Math.min(turns.left, turns.right) + 1)} OF {max}</div>
            <div className="kivo-tug-hud-label">ROUNDS {turns.left} - {turns.right}</div>
          </>
        )}
        {playing && <div className="kivo-tug-hud-turn"><TickText text={`⏱ ${turnLeft}s`} /></div>}
        {typeof state.turnMessage === "string" && state.turnMessage && <div className="kivo-tug-banner kivo-tug-clamp">{state.turnMessage}</div>}
      </div>
    </div>
  );
}

function QuestionCard({ state, g, engine }: { state: TugState; g: TugSettings; engine?: TugEngine }) {
  const side: Side = state.currentTurn === "right" ? "right" : "left";
  const problem = problemOf(side === "left" ? state.leftProblem : state.rightProblem);
  const turns = perSide(state.turnsCompleted);
  const left = num(state.turnTimeLeft);
  return (
    <div className={`kivo-tug-card kivo-tug-card-${side}`} data-side={side}>
      <div className="kivo-tug-card-head">
        <span className="kivo-tug-clamp">{side === "left" ? "🔴" : "🔵"} {teamName(g, side)}'S TURN</span>
        <span>ROUND {Math.min(g.maxQuestions, turns[side] + 1)}/{g.maxQuestions}</span>
      </div>
      <div className="kivo-tug-card-clock" data-urgent={left <= URGENT_SECONDS || undefined}><div style={{ width: `${(100 * left) / Math.max(1, g.turnDuration)}%` }} /></div>
      <div className="kivo-tug-question">{problem.q}</div>
      <div className="kivo-tug-options">
        {problem.options.slice(0, 3).map((o, i) => (
          <button key={i} type="button" className="kivo-tug-option" data-key={KEYS[side][i]} disabled={!engine} tabIndex={engine ? 0 : -1}
            onClick={engine ? () => engine.answer(side, i) : undefined}>
            <span className="kivo-tug-key">{KEYS[side][i]}</span>
            <span className="kivo-tug-option-value">{o}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function Feedback({ state }: { state: TugState }) {
  const f = state.itemFlash as { side?: string; type?: string; answer?: unknown } | null;
  if (!f || (f.side !== "left" && f.side !== "right")) return null;
  return (
    <div className={`kivo-tug-feedback kivo-tug-feedback-${f.side}`} data-type={f.type}>
      {f.type === "correct" ? (
        <>
          <div className="kivo-tug-feedback-icon">✨</div>
          <div>CORRECT! +1 PULL</div>
        </>
      ) : (
        <>
          <div className="kivo-tug-feedback-icon">❌</div>
          <div>WRONG! GRIP SLIPPED!</div>
          <div className="kivo-tug-feedback-answer">Answer: {num(f.answer)}</div>
        </>
      )}
    </div>
  );
}

function Toolbar({ state, g, engine }: { state: TugState; g: TugSettings; engine: TugEngine }) {
  return (
    <div className="kivo-tug-toolbar">
      <button type="button" title={state.isPaused ? "Resume Match" : "Pause Match"} onClick={() => engine.togglePause()}>{state.isPaused ? "▶ Resume" : "⏸ Pause"}</button>
      <button type="button" title="Skip to next question" onClick={() => engine.skip()}>⏭ Skip</button>
      <button type="button" className="kivo-tug-clamp" title={`Award +1 pull to ${g.teamAName}`} onClick={() => engine.pull("left")}>◀ +1 {g.teamAName}</button>
      <button type="button" className="kivo-tug-clamp" title={`Award +1 pull to ${g.teamBName}`} onClick={() => engine.pull("right")}>+1 {g.teamBName} ▶</button>
      <button type="button" title={g.isSoundEnabled ? "Mute Sound FX" : "Enable Sound FX"} onClick={() => engine.toggleSound()}>{g.isSoundEnabled ? "🔊" : "🔇"}</button>
      <button type="button" title="Match Settings" onClick={() => engine.openMenu()}>⚙</button>
      <button type="button" className="kivo-tug-end" title="Finish Match" onClick={() => engine.end()}>⏹ End</button>
    </div>
  );
}

function Lobby({ g }: { g: TugSettings }) {
  const topic = topicOf(g.topic);
  return (
    <div className="kivo-tug-lobby">
      <div className="kivo-tug-lobby-kicker">CHURCH & YOUTH LIVE STAGE SHOWDOWN</div>
      <div className="kivo-tug-lobby-title">DORA VAZORADAV</div>
      <div className="kivo-tug-lobby-sub">TUG OF WAR SQUAD BATTLE</div>
      <div className="kivo-tug-lobby-squads">
        <div className="kivo-tug-lobby-squad kivo-tug-lobby-left">
          <div>TEAM A</div>
          <div className="kivo-tug-lobby-name kivo-tug-clamp">{g.teamAName}</div>
          <div className="kivo-tug-lobby-keys">Controls: [A] [S] [D]</div>
        </div>
        <div className="kivo-tug-lobby-vs">VS</div>
        <div className="kivo-tug-lobby-squad kivo-tug-lobby-right">
          <div>TEAM B</div>
          <div className="kivo-tug-lobby-name kivo-tug-clamp">{g.teamBName}</div>
          <div className="kivo-tug-lobby-keys">Controls: [J] [K] [L]</div>
        </div>
      </div>
      <div className="kivo-tug-chips">
        <span>TOPIC: {topic ? `${topic.icon} ${topic.name}` : g.topic}</span>
        <span>DIFFICULTY: {String(g.difficulty).toUpperCase()}</span>
        <span>ROUNDS: {g.maxQuestions} Per Squad</span>
        <span>TURN TIMER: {g.turnDuration}s</span>
      </div>
      <div className={`kivo-tug-standby ${LOOP}`}>STAND BY • OPERATOR LAUNCHING BATTLE...</div>
    </div>
  );
}

const CONFETTI_COLOURS = ["#FF8400", "#4D96FF", "#6BCB77", "#FF6B6B", "#FFD93D", "#A78BFA", "#F472B6"];

function Confetti() {
  const pieces = useMemo(() => {
    const r = seededRandom(120);
    return Array.from({ length: 120 }, (_, i) => ({
      left: r() * 100, size: 8 + r() * 12, opacity: 0.6 + r() * 0.4, fall: 3 + r() * 2, delay: r() * 4, colour: CONFETTI_COLOURS[i % CONFETTI_COLOURS.length],
    }));
  }, []);
  return (
    <div className="kivo-tug-confetti">
      {pieces.map((p, i) => (
        <span key={i} style={{ left: `${p.left}%`, width: p.size, height: p.size * 0.6, opacity: p.opacity, background: p.colour, animationDuration: `${p.fall}s`, animationDelay: `${p.delay}s` }} />
      ))}
    </div>
  );
}

function Results({ state, g, offset, engine }: { state: TugState; g: TugSettings; offset: number; engine?: TugEngine }) {
  const winner = state.winner === "left" || state.winner === "right" ? state.winner : null;
  const knockout = Math.abs(offset) >= KNOCKOUT;
  const scores = perSide(state.scores);
  const longest = perSide(state.longestStreaks);
  const turns = perSide(state.turnsCompleted);
  const win = winner ? teamName(g, winner) : "";
  const lose = winner ? teamName(g, winner === "left" ? "right" : "left") : "";
  const topic = topicOf(g.topic);
  const lead = Math.round(Math.abs(offset));
  const title = winner ? `🏆 ${win.toUpperCase()} CLAIMS THE CHAMPIONSHIP!` : "⚖️ EQUAL HONORS RESTORED";
  return (
    <div className="kivo-tug-results" data-winner={winner ?? "draw"}>
      <Confetti />
      <div className="kivo-tug-result-title kivo-tug-clamp">{title}</div>
      <div className="kivo-tug-result-heading kivo-tug-clamp">{winner ? `${win} VICTORIOUS!` : "HONORABLE DRAW"}</div>
      <div className="kivo-tug-result-line">
        {!winner ? "🤝 NEITHER SQUAD CONCEDED AN INCH OF GROUND — PERFECT EQUILIBRIUM!"
          : knockout ? `⚡ KNOCKOUT BLOW — ${win} DRAGGED ${lose} ACROSS THE KO LINE!`
          : "🎯 DECISION VICTORY — SUPERIOR ACCURACY AND ROPE TENSION CONTROL!"}
      </div>
      <div className="kivo-tug-result-row">
        <SquadCard side="left" g={g} winner={winner} knockout={knockout} score={scores.left} longest={longest.left} turns={turns.left} />
        <div className="kivo-tug-result-centre">
          <div className="kivo-tug-result-vs">{winner ? "VS" : "⚖️"}</div>
          <div className="kivo-tug-hud-label">FINAL ROPE MOMENTUM</div>
          <div className="kivo-tug-meter"><div style={{ width: `${Math.max(0, Math.min(100, 50 + 0.9 * offset))}%` }} /></div>
          <div className="kivo-tug-meter-text kivo-tug-clamp">
            {offset < -5 ? `◀ ${g.teamAName} led by ${lead} notches` : offset > 5 ? `${g.teamBName} led by ${lead} notches ▶` : "Dead Center (Balanced)"}
          </div>
          <div className="kivo-tug-pill">{topic ? topic.name : "Dora Vazoradav"}</div>
        </div>
        <SquadCard side="right" g={g} winner={winner} knockout={knockout} score={scores.right} longest={longest.right} turns={turns.right} />
      </div>
      {engine ? (
        <div className="kivo-tug-result-buttons">
          <button type="button" onClick={() => engine.start()}>⚔️ REMATCH (SAME SQUADS)</button>
          <button type="button" onClick={() => engine.lobby()}>⚙️ NEW TOPIC & SETTINGS</button>
          <button type="button" onClick={() => engine.lobby()}>RETURN TO LOBBY</button>
        </div>
      ) : (
        <div className={`kivo-tug-standby ${LOOP}`}>STAGE BATTLE CONCLUDED • AWAITING OPERATOR LAUNCH</div>
      )}
    </div>
  );
}

function SquadCard({ side, g, winner, knockout, score, longest, turns }: { side: Side; g: TugSettings; winner: Side | null; knockout: boolean; score: number; longest: number; turns: number }) {
  const role = winner === null ? "draw" : winner === side ? "champion" : "runner-up";
  const status = role === "draw" ? "⚖️ EQUAL STRENGTH" : role === "champion" ? (knockout ? "⚡ KNOCKOUT VICTORY" : "🏆 MATCH WINNER") : knockout ? "💨 PULLED OVER LINE" : "🥈 VALIANT EFFORT";
  return (
    <div className={`kivo-tug-squad kivo-tug-squad-${side}`} data-role={role}>
      <div className="kivo-tug-squad-badge">
        {role === "champion" ? <><img src={TROPHY_URL} alt="" className="kivo-tug-trophy" /><span>🥇 CHAMPION</span></>
          : role === "runner-up" ? <><span className="kivo-tug-medal">🥈</span><span>RUNNER-UP</span></>
          : <><span className="kivo-tug-medal">🎖️</span><span>JOINT HONORS</span></>}
      </div>
      <div className="kivo-tug-squad-name kivo-tug-clamp">{teamName(g, side)}</div>
      <div className="kivo-tug-squad-points">{score} PTS</div>
      <div className="kivo-tug-squad-status">{status}</div>
      <dl className="kivo-tug-stats">
        <dt>ACCURACY</dt><dd>{Math.round((score / Math.max(1, turns)) * 100)}%</dd>
        <dt>LONGEST STREAK</dt><dd>{longest} IN A ROW 🔥</dd>
        <dt>ROUNDS COMPLETED</dt><dd>{turns}</dd>
      </dl>
    </div>
  );
}

/** The time of day as `toLocaleTimeString` gives it, from one formatter made once (not one a second). */
const TIME_OF_DAY = new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "numeric", second: "numeric" });

/** The menu's time of day on the console: one update just after each second turns. */
function LocalClock({ running }: { running: boolean }) {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    if (!running) return;
    let id = 0;
    const tick = () => {
      setNow(new Date());
      id = window.setTimeout(tick, msToNextSecond(Date.now()));
    };
    id = window.setTimeout(tick, msToNextSecond(Date.now()));
    return () => window.clearTimeout(id);
  }, [running]);
  return <span className="kivo-tug-menu-clock"><TickText text={`🕒 ${TIME_OF_DAY.format(now)}`} /></span>;
}

const STEPS: [MenuStep, string, string][] = [[1, "1. TOPIC", "🎯"], [2, "2. RULES", "⚙️"], [3, "3. SQUADS", "⚔️"]];

function Menu({ state, g, snap, engine }: { state: TugState; g: TugSettings; snap?: TugSnapshot; engine?: TugEngine }) {
  const playing = state.gameStatus === "playing";
  const step: MenuStep = snap?.menuStep ?? 1;
  const search = snap?.search ?? "";
  // An output draws a sample question of its own.
  const ownSample = useMemo(() => (snap ? null : generateMathProblem(g.ageGroup, g.difficulty, g.topic)), [snap, g.ageGroup, g.difficulty, g.topic]);
  const sample = snap?.sample ?? ownSample!;
  const inert = !engine;
  const set = (patch: Partial<TugSettings>) => engine?.updateSettings(patch);
  return (
    <div className="kivo-tug-menu-backdrop">
      <div className="kivo-tug-menu" data-step={step}>
        <div className="kivo-tug-menu-head">
          <div className="kivo-tug-menu-title">{playing ? "MATCH PAUSED ⏸" : "MISSION BRIEFING & SETUP"}</div>
          <div className="kivo-tug-steps">
            {STEPS.map(([n, label, icon]) => (
              <button key={n} type="button" className="kivo-tug-step" data-on={step === n || undefined} data-done={n < step || undefined} disabled={inert} onClick={() => engine?.setMenuStep(n)}>
                {icon} {label}
              </button>
            ))}
          </div>
          <LocalClock running={!inert} />
          <button type="button" className="kivo-tug-menu-close" title="Close Menu" disabled={inert} onClick={() => engine?.closeMenu()}>✕</button>
        </div>
        <div className="kivo-tug-menu-body">
          {step === 1 && (
            <div className="kivo-tug-topics-step">
              <div className="kivo-tug-search">
                <input type="text" placeholder="Search topic (e.g. Fractions, Multiplication, Algebra)..." value={search} disabled={inert} onChange={(e) => engine?.setSearch(e.target.value)} />
                {search && <button type="button" onClick={() => engine?.setSearch("")}>✕</button>}
              </div>
              <div className="kivo-tug-topics">
                {searchTopics(search).map((t) => (
                  <button key={t.id} type="button" className="kivo-tug-topic" data-topic={t.id} data-on={g.topic === t.id || undefined} disabled={inert} onClick={() => set({ topic: t.id })}>
                    <span className="kivo-tug-topic-icon">{t.icon}</span>
                    <span className="kivo-tug-topic-name">{t.name}</span>
                    <span className="kivo-tug-topic-text">{t.description}</span>
                    <span className="kivo-tug-topic-pick">{g.topic === t.id ? "SELECTED" : "SELECT"}</span>
                  </button>
                ))}
              </div>
            </div>
          )}
          {step === 2 && (
            <div className="kivo-tug-rules">
              <div>
                <Pills label="TARGET AGE GROUP" values={AGE_GROUPS} value={g.ageGroup} show={(v) => v} inert={inert} onPick={(v) => set({ ageGroup: v })} />
                <Pills label="CHALLENGE DIFFICULTY" values={DIFFICULTIES} value={g.difficulty} show={(v) => v} inert={inert} onPick={(v) => set({ difficulty: v })} />
                <Pills label="ROUNDS PER TEAM" values={MAX_QUESTIONS} value={g.maxQuestions} show={String} inert={inert} onPick={(v) => set({ maxQuestions: v })} />
                <Pills label="TURN DURATION (SECONDS)" values={TURN_DURATIONS} value={g.turnDuration} show={(v) => `${v}s`} inert={inert} onPick={(v) => set({ turnDuration: v })} />
                <Pills label="OPTIONAL MATCH TIME LIMIT (0 FOR UNTIMED)" values={MATCH_DURATIONS} value={g.matchDuration} show={(v) => (v ? `${v / 60}m` : "none")} inert={inert} onPick={(v) => set({ matchDuration: v })} />
              </div>
              <div className="kivo-tug-sample">
                <div className="kivo-tug-hud-label">SAMPLE QUESTION PREVIEW</div>
                <div className="kivo-tug-sample-q">{sample.q}</div>
                <div className="kivo-tug-sample-options">
                  {sample.options.map((o, i) => (
                    <span key={i} data-right={o === sample.a || undefined}>{["A", "B", "C"][i]}: {o}{o === sample.a ? " ✓" : ""}</span>
                  ))}
                </div>
              </div>
            </div>
          )}
          {step === 3 && (
            <div className="kivo-tug-squads-step">
              <div className="kivo-tug-hud-label">SQUAD IDENTITY NAMES</div>
              <div className="kivo-tug-names">
                <label>🔴 Left Squad Name<input type="text" placeholder="ALPHA" maxLength={15} value={g.teamAName} disabled={inert} onChange={(e) => set({ teamAName: e.target.value })} /></label>
                <span className="kivo-tug-lobby-vs">VS</span>
                <label>🔵 Right Squad Name<input type="text" placeholder="OMEGA" maxLength={15} value={g.teamBName} disabled={inert} onChange={(e) => set({ teamBName: e.target.value })} /></label>
              </div>
              <div className="kivo-tug-hud-label">MATCH BRIEFING SUMMARY</div>
              <dl className="kivo-tug-summary">
                <dt>Topic</dt><dd>{topicOf(g.topic)?.name ?? g.topic}</dd>
                <dt>Age Group</dt><dd>{g.ageGroup}</dd>
                <dt>Difficulty</dt><dd>{g.difficulty}</dd>
                <dt>Rounds Per Squad</dt><dd>{g.maxQuestions}</dd>
                <dt>Turn Timer</dt><dd>{g.turnDuration}s</dd>
                <dt>Time Cap</dt><dd>{g.matchDuration ? `${g.matchDuration / 60}m` : "None (Round Based)"}</dd>
              </dl>
              <button type="button" className="kivo-tug-sound" data-on={g.isSoundEnabled || undefined} disabled={inert} onClick={() => engine?.toggleSound()}>
                SOUND FX {g.isSoundEnabled ? "ON" : "OFF"}
              </button>
            </div>
          )}
        </div>
        <div className="kivo-tug-menu-foot">
          {step > 1 ? <button type="button" disabled={inert} onClick={() => engine?.setMenuStep((step - 1) as MenuStep)}>◀ BACK</button> : <span />}
          {playing ? (
            <span className="kivo-tug-menu-foot-end">
              <button type="button" className="kivo-tug-abort" disabled={inert} onClick={() => engine?.abort()}>ABORT MATCH</button>
              <button type="button" className="kivo-tug-go" disabled={inert} onClick={() => engine?.closeMenu()}>▶ RESUME PLAY</button>
            </span>
          ) : step < 3 ? (
            <button type="button" className="kivo-tug-go" disabled={inert} onClick={() => engine?.setMenuStep((step + 1) as MenuStep)}>CONTINUE ▶</button>
          ) : (
            <button type="button" className="kivo-tug-go kivo-tug-start" disabled={inert} onClick={() => engine?.start()}>🚀 START BATTLE</button>
          )}
        </div>
      </div>
    </div>
  );
}

function Pills<T extends string | number>({ label, values, value, show, inert, onPick }: { label: string; values: readonly T[]; value: T; show(v: T): string; inert: boolean; onPick(v: T): void }) {
  return (
    <div className="kivo-tug-pills">
      <div className="kivo-tug-hud-label">{label}</div>
      <div className="kivo-tug-pill-row">
        {values.map((v) => (
          <button key={String(v)} type="button" data-on={v === value || undefined} disabled={inert} onClick={() => onPick(v)}>{show(v)}</button>
        ))}
      </div>
    </div>
  );
}
