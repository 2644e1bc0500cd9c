// Shows the connection-lost screen while the running voice session reports the network lost with
// a cloud provider selected; its buttons go back to the session.
import { useSyncExternalStore } from "react";
import { ConnectionLostOverlay } from "./ConnectionLostOverlay";
import { activeVoiceSession, type PageVoiceSession } from "../speech/session/pageSession";

const none = () => () => {};
const hidden = () => false;

export function VoiceConnectionLost() {
  const session: PageVoiceSession | null = useSyncExternalStore(activeVoiceSession.subscribe, () => activeVoiceSession.current);
  const lost = useSyncExternalStore(session ? session.subscribe : none, session ? () => session.getSnapshot().connectionLost : hidden);
  if (!session || !lost) return null;
  return (
    <ConnectionLostOverlay
      onSwitchToOffline={() => session.session.switchToOffline()}
      onDismiss={() => session.session.dismissConnectionLost()}
    />
  );
}
