// The local recognizer's status as a screen shows it: checked when the screen opens and again on
// request; a check that ends after the screen has closed changes nothing (`mounted` says so for the
// screen's own work too).
import { useEffect, useRef, useState } from "react";
import type { WhisperStatus } from "../speech/providers/recognizer";

export function useEngineCheck(run: () => Promise<WhisperStatus | null>, checkingAtFirst: boolean) {
  const [status, setStatus] = useState<WhisperStatus | null>(null);
  const [checking, setChecking] = useState(checkingAtFirst);
  const mounted = useRef(true);

  const check = async () => {
    setChecking(true);
    const reply = await run();
    if (!mounted.current) return;
    setStatus(reply);
    setChecking(false);
  };

  useEffect(() => {
    mounted.current = true;
    void check();
    return () => {
      mounted.current = false;
    };
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  return { status, checking, check, mounted };
}
