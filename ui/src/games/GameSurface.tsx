// Where the console's panels and the audience output mount a game: the frame's view with the
// catalogue's game of that id. The frame and each game's play are loaded on first use, and until
// then the place stays dark.
import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import { gameRow } from "./catalogue";
import type { GameViewProps } from "./frame/GameView";

export type GameSurfaceProps = Omit<GameViewProps, "play">;

const frame = () => import("./frame/GameView");

/** The frame's view with one game's play, or with none (the idle screen), made once per game. */
const views = new Map<string, LazyExoticComponent<ComponentType<GameSurfaceProps>>>();

function viewOf(gameId: string): LazyExoticComponent<ComponentType<GameSurfaceProps>> {
  const row = gameRow(gameId);
  const key = row?.id ?? "";
  let view = views.get(key);
  if (!view) {
    view = lazy(async () => {
      const [{ default: GameView }, play] = await Promise.all([frame(), row ? row.play().then((m) => m.default) : undefined]);
      return { default: (props: GameSurfaceProps) => <GameView {...props} play={play} /> };
    });
    views.set(key, view);
  }
  return view;
}

export function GameSurface(props: GameSurfaceProps) {
  const View = viewOf(props.gameId);
  return (
    <Suspense fallback={<div className="kivo-game-loading" style={{ position: "absolute", inset: 0, background: "#00173D" }} />}>
      <View {...props} />
    </Suspense>
  );
}
