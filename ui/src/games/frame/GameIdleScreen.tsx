// The screen wherever a game is expected and none is named: glows, bubbles, stars, the rainbow
// name and the "Pick a Game" pill, which does nothing. Like a game nobody plays, it comes to rest
// a few seconds after it is shown.
import { useMemo } from "react";
import { seededRandom } from "../random";
import { DISPLAY_FACE } from "./faces";
import { LOOP, useStill } from "./still";
import "./games.css";

export function GameIdleScreen() {
  const still = useStill(null);
  const deco = useMemo(() => {
    const r = seededRandom(20260);
    const bubbles = Array.from({ length: 12 }, () => ({ size: 40 + r() * 80, left: r() * 100, top: r() * 100, delay: r() * 2, period: 2 + r() * 3 }));
    const stars = Array.from({ length: 20 }, () => ({ size: 12 + r() * 24, left: r() * 100, top: r() * 100, delay: r() * 2, period: 1 + r() * 2 }));
    return { bubbles, stars };
  }, []);
  return (
    <div className="kivo-game-idle" data-still={still || undefined}
      style={{ position: "absolute", inset: 0, overflow: "hidden", background: "#00173D", display: "flex", flexDirection: "column", alignItems: "center", justifyContent: "center" }}>
      <div className={`kivo-game-idle-glow kivo-game-idle-glow-cyan ${LOOP}`} />
      <div className={`kivo-game-idle-glow kivo-game-idle-glow-pink ${LOOP}`} />
      {deco.bubbles.map((b, i) => (
        <span key={`b${i}`} className={`kivo-game-idle-bubble ${LOOP}`}
          style={{ width: b.size, height: b.size, left: `${b.left}%`, top: `${b.top}%`, animationDelay: `${b.delay}s`, animationDuration: `${b.period}s` }} />
      ))}
      {deco.stars.map((s, i) => (
        <span key={`s${i}`} className={`kivo-game-idle-star ${LOOP}`}
          style={{ fontSize: s.size, left: `${s.left}%`, top: `${s.top}%`, animationDelay: `${s.delay}s`, animationDuration: `${s.period}s` }}>★</span>
      ))}
      <div className={`kivo-game-idle-name ${LOOP}`} style={{ fontFamily: DISPLAY_FACE }}>Kivo</div>
      <div className="kivo-game-idle-heading" style={{ fontFamily: DISPLAY_FACE }}>
        READY TO <em>PLAY</em>?
      </div>
      <button type="button" className="kivo-game-idle-pill" tabIndex={-1} style={{ fontFamily: DISPLAY_FACE }}>
        <span aria-hidden="true">▶</span> Pick a Game
      </button>
      <div className="kivo-game-idle-dots">
        {[0, 1, 2, 3, 4].map((i) => <span key={i} className={LOOP} style={{ animationDelay: `${i * 0.2}s` }} />)}
      </div>
    </div>
  );
}
