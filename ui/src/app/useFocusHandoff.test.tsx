import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { useFocusHandoff } from "./useFocusHandoff";

// A control that asks for the hand-off and then stays or goes away; the
// target appears only when the test says so.
function Harness({ triggerStays }: { triggerStays: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const handOff = useFocusHandoff(box);
  const [stage, setStage] = useState<"idle" | "waiting" | "arrived">("idle");
  return (
    <>
      <button type="button" data-testid="elsewhere">
        elsewhere
      </button>
      <button type="button" data-testid="arrive" onClick={() => setStage("arrived")}>
        arrive
      </button>
      <div ref={box}>
        {(stage === "idle" || triggerStays) && (
          <button
            type="button"
            data-testid="trigger"
            onClick={() => {
              handOff('[data-testid="target"]');
              setStage("waiting");
            }}>
            go
          </button>
        )}
        <button type="button" data-testid="sibling">
          sibling
        </button>
        {stage === "arrived" && (
          <button type="button" data-testid="target">
            target
          </button>
        )}
      </div>
    </>
  );
}

describe("focus hand-off", () => {
  it.each([
    [true, null, "target"],
    [false, null, "target"],
    [true, "elsewhere", "elsewhere"],
    [false, "elsewhere", "elsewhere"],
    [true, "sibling", "sibling"],
    [false, "sibling", "sibling"],
  ] as const)(
    "trigger stays %s, user moves focus to %s before the target appears: focus ends on %s",
    (triggerStays, movedTo, focused) => {
      render(<Harness triggerStays={triggerStays} />);
      const trigger = screen.getByTestId("trigger");
      trigger.focus();
      fireEvent.click(trigger);
      expect(document.activeElement).toBe(triggerStays ? trigger : document.body);
      if (movedTo) screen.getByTestId(movedTo).focus();
      // A click that is no user's: it moves no focus.
      fireEvent.click(screen.getByTestId("arrive"));
      expect(document.activeElement).toBe(screen.getByTestId(focused));
    },
  );
});
