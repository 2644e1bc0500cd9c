// The live poll's screens on the 1280 x 720 canvas. The console runs the poll (form, option
// buttons with counts, undo, end and reset); the output shows only the question, the options and,
// in results, the winner line and the bars.
import { useSyncExternalStore, type CSSProperties } from "react";
import { GameScaler } from "../frame/GameScaler";
import { MONO_FACE } from "../frame/faces";
import { useMirror } from "../frame/mirror";
import { useGameStateSync, type GameMode } from "../frame/sync";
import type { GameState } from "../frame/engine";
import { useGameKeys } from "../frame/useGameKeys";
import { LOOP, useStill } from "../frame/still";
import { canLaunch, INITIAL_POLL_STATE, percentages, POLL_COLOURS, POLL_LETTERS, winners, type PollEngine, type PollSnapshot, type PollState } from "./engine";
import "./poll.css";

const NBSP = "\u00a0";

export interface LivePollProps {
  mode: GameMode;
  gameState?: GameState;
  onStateChange?(state: GameState): void;
  /** The console's engine; absent on an output. */
  engine?: PollEngine | null;
}

export function LivePollGame(p: LivePollProps) {
  return p.mode !== "projection" && p.engine ? <PollConsole {...p} engine={p.engine} /> : <PollMirror gameState={p.gameState} />;
}

function PollConsole({ mode, onStateChange, engine }: LivePollProps & { engine: PollEngine }) {
  const snap = useSyncExternalStore(engine.subscribe.bind(engine), () => engine.getSnapshot());
  useGameStateSync(mode, undefined, onStateChange, snap.state, {});
  useGameKeys(mode, engine);
  const still = useStill(snap.state);
  return (
    <GameScaler mode={mode} still={still}>
      <PollCard state={snap.state} snap={snap} engine={engine} />
    </GameScaler>
  );
}

function PollMirror({ gameState }: { gameState?: GameState }) {
  const [state, setters] = useMirror<PollState>(INITIAL_POLL_STATE as PollState);
  useGameStateSync("projection", gameState, undefined, state, setters);
  const still = useStill(state);
  return (
    <GameScaler mode="projection" still={still}>
      <PollCard state={state} />
    </GameScaler>
  );
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function PollCard({ state, snap, engine }: { state: PollState; snap?: PollSnapshot; engine?: PollEngine }) {
  const dark = state.isDarkMode !== false;
  const phase = state.phase;
  const options = Array.isArray(state.options) ? state.options.map(String) : [];
  const votes = Array.isArray(state.votes) ? state.votes.map((v) => Number(v) || 0) : [];
  const total = Number(state.totalVotes) || 0;
  const vars = { "--poll-page": dark ? "#080808" : "#f1f5f9", "--poll-card": dark ? "#0f0f0f" : "#ffffff", "--poll-head": dark ? "#141414" : "#f8fafc", "--poll-text": dark ? "#ffffff" : "#000000", "--poll-accent": dark ? "#60a5fa" : "#2563eb", fontFamily: MONO_FACE } as CSSProperties;
  return (
    <div className="kivo-poll" data-phase={phase} data-theme={dark ? "dark" : "light"} style={vars}>
      <div className="kivo-poll-card">
        <header className="kivo-poll-header">
          <span className="kivo-poll-title">⬡ Riva Vuzu Dezivo</span>
          <span className="kivo-poll-header-end">
            {engine && (
              <button type="button" className="kivo-poll-theme" title={dark ? "Switch to Light Mode" : "Switch to Dark Mode"} onClick={() => engine.toggleTheme()}>
                {dark ? "☀️" : "🌙"}
              </button>
            )}
            <span className="kivo-poll-phase">{String(phase).toUpperCase()}</span>
          </span>
        </header>
        <main className="kivo-poll-body">
          {phase === "voting" ? <Voting options={options} votes={votes} total={total} question={String(state.question ?? "")} snap={snap} engine={engine} />
            : phase === "results" ? <Results options={options} votes={votes} total={total} question={String(state.question ?? "")} engine={engine} />
            : snap && engine ? <Setup snap={snap} engine={engine} />
            : <Waiting />}
        </main>
      </div>
    </div>
  );
}

function Waiting() {
  return (
    <div className="kivo-poll-waiting">
      <div className={`kivo-poll-ring ${LOOP}`}><span className={LOOP}>⬡</span></div>
      <div className="kivo-poll-waiting-title">Live Poll</div>
      <div className="kivo-poll-muted">Waiting for coordinator to launch poll...</div>
    </div>
  );
}

function Setup({ snap, engine }: { snap: PollSnapshot; engine: PollEngine }) {
  const form = snap.form;
  return (
    <div className="kivo-poll-setup">
      <div className="kivo-poll-setup-head">
        <span className="kivo-poll-hex">⬡</span>
        <div>
          <div className="kivo-poll-setup-title">Create Your Poll</div>
          <div className="kivo-poll-muted">People vote by telling you their pick</div>
        </div>
      </div>
      <label className="kivo-poll-label" htmlFor="kivo-poll-question">Question</label>
      <textarea id="kivo-poll-question" className="kivo-poll-question-field" rows={2} placeholder="What's your poll question?"
        value={form.question} onChange={(e) => engine.setQuestion(e.target.value)} />
      <div className="kivo-poll-label">Number of Options</div>
      <div className="kivo-poll-counts">
        {[2, 3, 4].map((n) => (
          <button key={n} type="button" className="kivo-poll-count" data-on={form.count === n || undefined} onClick={() => engine.setCount(n)}>{n}</button>
        ))}
      </div>
      <div className="kivo-poll-label">Options</div>
      <div className="kivo-poll-answers">
        {form.answers.slice(0, form.count).map((text, i) => (
          <div key={i} className="kivo-poll-answer">
            <span className="kivo-poll-letter" style={{ background: POLL_COLOURS[i] }}>{POLL_LETTERS[i]}</span>
            <input className="kivo-poll-answer-field" placeholder={`Option ${POLL_LETTERS[i]}...`} value={text} onChange={(e) => engine.setAnswer(i, e.target.value)} />
          </div>
        ))}
      </div>
      <button type="button" className="kivo-poll-launch" disabled={!canLaunch(form)} onClick={() => engine.launch()}>{`▶ ${NBSP} LAUNCH POLL`}</button>
    </div>
  );
}

interface OptionsView {
  options: string[];
  votes: number[];
  total: number;
  question: string;
  engine?: PollEngine;
}

function Voting({ options, votes, total, question, snap, engine }: OptionsView & { snap?: PollSnapshot }) {
  const last = snap?.lastPick ?? -1;
  return (
    <div className="kivo-poll-voting">
      <div className="kivo-poll-live-row">
        <span className={`kivo-poll-live ${LOOP}`}>LIVE</span>
        {engine && <span className="kivo-poll-total">{plural(total, "vote")} recorded</span>}
      </div>
      <div className="kivo-poll-question">{question}</div>
      {engine && <div className="kivo-poll-muted kivo-poll-hint">Tap the option Picked ↓</div>}
      <div className="kivo-poll-options">
        {options.map((text, i) => (
          <button key={i} type="button" className="kivo-poll-option" data-flash={snap?.flash === i || undefined} tabIndex={engine ? 0 : -1}
            style={{ "--poll-colour": POLL_COLOURS[i] } as CSSProperties} onClick={engine ? () => engine.pick(i) : undefined}>
            <span className="kivo-poll-letter" style={{ background: POLL_COLOURS[i] }}>{POLL_LETTERS[i]}</span>
            <span className="kivo-poll-option-text">{text}</span>
            {engine && (
              <span className="kivo-poll-count-box"><strong className="kivo-poll-option-count">{votes[i] ?? 0}</strong><small>votes</small></span>
            )}
          </button>
        ))}
      </div>
      {engine && (
        <div className="kivo-poll-controls">
          <span className="kivo-poll-last">
            {last >= 0 && (
              <>
                {NBSP}✓ <strong style={{ color: POLL_COLOURS[last] }}>{POLL_LETTERS[last]}</strong> — last recorded pick
              </>
            )}
          </span>
          {total > 0 && <button type="button" className="kivo-poll-undo" onClick={() => engine.undo()}>↺ Undo</button>}
          <button type="button" className="kivo-poll-end" onClick={() => engine.end()}>{`■ ${NBSP} END POLL · SHOW RESULTS`}</button>
        </div>
      )}
    </div>
  );
}

function Results({ options, votes, total, question, engine }: OptionsView) {
  const pct = percentages(votes, total);
  const won = winners(votes);
  return (
    <div className="kivo-poll-results">
      <div className="kivo-poll-trophy">🏆</div>
      <div className="kivo-poll-winner">
        {won.length === 1 ? (
          <>
            <span className="kivo-poll-winner-text" style={{ color: POLL_COLOURS[won[0]] }}>{options[won[0]]}</span> wins the poll!
          </>
        ) : won.length > 1 ? "It's a Tie!" : "No Votes Cast"}
      </div>
      <div className="kivo-poll-question kivo-poll-question-small"><em>{question}</em></div>
      {engine && <div className="kivo-poll-muted">{plural(total, "total vote")} recorded</div>}
      <div className="kivo-poll-bars">
        {options.map((text, i) => (
          <div key={i} className="kivo-poll-bar-row">
            <span className="kivo-poll-letter" style={{ background: POLL_COLOURS[i] }}>{POLL_LETTERS[i]}</span>
            <span className="kivo-poll-option-text">{text}</span>
            {won.includes(i) && <span className="kivo-poll-badge">WINNER</span>}
            {engine && <span className="kivo-poll-muted">{plural(votes[i] ?? 0, "vote")}</span>}
            <span className="kivo-poll-pct">{pct[i]}%</span>
            <div className="kivo-poll-bar">
              <div className="kivo-poll-bar-fill" style={{ "--poll-colour": POLL_COLOURS[i], "--poll-pct": `${pct[i]}%` } as CSSProperties} />
            </div>
          </div>
        ))}
      </div>
      {engine && <button type="button" className="kivo-poll-reset" onClick={() => engine.startNew()}>{`↺ ${NBSP} Start New Poll`}</button>}
    </div>
  );
}
