// The AssemblyAI v3 streaming session on a WssDouble: Begin on connect, turns when the test says,
// and on Terminate an optional last turn, then Termination and the close.
import type { Connection, WssDouble } from "./speechDoubles";

export interface SessionScript {
  /** Send Begin when the socket opens (default true). */
  begin?: boolean;
  /** A turn the session still delivers after Terminate, before Termination. */
  lastTurn?: { transcript: string; end_of_turn: boolean };
}

export function turn(transcript: string, endOfTurn: boolean, order = 0) {
  return { type: "Turn", turn_order: order, turn_is_formatted: endOfTurn, end_of_turn: endOfTurn, transcript, end_of_turn_confidence: 0.9, words: [] };
}

export function speakAssemblyAI(double: WssDouble, script: () => SessionScript = () => ({})) {
  double.onConnection = (c: Connection) => {
    const s = script();
    if (s.begin !== false) c.send({ type: "Begin", id: `session-${double.connections.length}`, expires_at: 1_900_000_000 });
    c.socket.on("message", (data, binary) => {
      if (binary) return;
      const msg = JSON.parse(data.toString()) as { type?: string };
      if (msg.type !== "Terminate") return;
      if (s.lastTurn) c.send(turn(s.lastTurn.transcript, s.lastTurn.end_of_turn, 9));
      c.send({ type: "Termination", audio_duration_seconds: 1, session_duration_seconds: 1 });
      c.close(1000);
    });
  };
}
