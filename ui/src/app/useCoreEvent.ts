import { useEffect } from "react";
import type { Release } from "../bridge";
import { useLatest } from "./useLatest";

// Follows one core event while `enabled`: the latest handler gets every
// payload; a registration that completes after the owner is gone is
// released at once, and a failed one is ignored (no events then).
export function useCoreEvent<T>(
  subscribe: (callback: (payload: T) => void) => Promise<Release>,
  handler: (payload: T) => void,
  enabled: boolean,
) {
  const latest = useLatest(handler);
  useEffect(() => {
    if (!enabled) return;
    let alive = true;
    let release: Release | null = null;
    subscribe((payload) => {
      if (alive) latest.current(payload);
    }).then(
      (r) => {
        if (alive) release = r;
        else r();
      },
      () => undefined,
    );
    return () => {
      alive = false;
      release?.();
    };
  }, [enabled, subscribe, latest]);
}
