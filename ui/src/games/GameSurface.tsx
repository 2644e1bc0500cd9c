// Where the console's panels and the audience output mount a game: the games chunk is loaded on
// first use, and until then the place stays dark.
import { lazy, Suspense } from "react";
import type { GameViewProps } from "./frame/GameView";

const GameView = lazy(() => import("./frame/GameView"));

export function GameSurface(props: GameViewProps) {
  return (
    <Suspense fallback={<div className="kivo-game-loading" style={{ position: "absolute", inset: 0, background: "#00173D" }} />}>
      <GameView {...props} />
    </Suspense>
  );
}
