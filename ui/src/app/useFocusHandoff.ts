// A control that goes away while it holds focus (replaced by a progress
// bar, a result or an error) drops focus to the page body, and the next Tab
// starts from wherever the browser guesses. `handOff(selector)` names what
// takes its place inside `container`: after each commit of the calling
// component, once that element is there, focus moves to it, unless the user
// has put focus somewhere else in the meantime.
//
// A press can take several steps (Retry gives way to a loading line, and
// that to the answer): the later steps pass `{ onward: true }`. They keep
// the press's own starting point, so focus the user moved anywhere between
// the press and the last step stays where they put it. A step whose news is
// told by where focus lands passes `otherwise`: it runs instead when focus
// stays with the user, so the news can be said another way.
import { useCallback, useEffect, useRef, type RefObject } from "react";

interface HandOffStep {
  onward?: boolean;
  otherwise?: () => void;
}

export function useFocusHandoff(container: RefObject<HTMLElement | null>) {
  const pending = useRef<{ selector: string; otherwise?: () => void } | null>(null);
  // Where focus was when the press asked for the hand-off, and where the
  // last step put it: focus still there has not been moved on by the user.
  const from = useRef<Element | null>(null);
  const placed = useRef<Element | null>(null);

  useEffect(() => {
    const step = pending.current;
    if (step === null) return;
    const target = container.current?.querySelector<HTMLElement>(step.selector);
    if (!target) return;
    pending.current = null;
    const at = document.activeElement;
    const lost = !at || at === document.body || !at.isConnected;
    if (!lost && at !== from.current && at !== placed.current) {
      step.otherwise?.();
      return;
    }
    target.focus();
    placed.current = target;
  });

  return useCallback((selector: string, { onward = false, otherwise }: HandOffStep = {}) => {
    pending.current = { selector, otherwise };
    if (onward) return;
    from.current = document.activeElement;
    placed.current = null;
  }, []);
}
