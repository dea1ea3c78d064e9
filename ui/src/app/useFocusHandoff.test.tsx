import { fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { useFocusHandoff } from "./useFocusHandoff";

// A press in two steps, like Retry: the pressed control (which stays or goes
// away) hands focus to a loading line, and the answer hands it on to the
// result. The test says when each step appears, with clicks that move no
// focus.
function Harness({ triggerStays }: { triggerStays: boolean }) {
  const box = useRef<HTMLDivElement>(null);
  const handOff = useFocusHandoff(box);
  const [stage, setStage] = useState<"idle" | "pressed" | "loading" | "answered">("idle");
  return (
    <>
      <button type="button" data-testid="elsewhere">
        elsewhere
      </button>
      <button type="button" data-testid="show-loading" onClick={() => setStage("loading")} />
      <button
        type="button"
        data-testid="answer"
        onClick={() => {
          handOff('[data-testid="result"]', { onward: true });
          setStage("answered");
        }}
      />
      <div ref={box}>
        {(stage === "idle" || triggerStays) && (
          <button
            type="button"
            data-testid="trigger"
            onClick={() => {
              handOff('[data-testid="loading"]');
              setStage("pressed");
            }}>
            go
          </button>
        )}
        <button type="button" data-testid="sibling">
          sibling
        </button>
        {stage === "loading" && (
          <p tabIndex={-1} data-testid="loading">
            loading
          </p>
        )}
        {stage === "answered" && (
          <button type="button" data-testid="result">
            result
          </button>
        )}
      </div>
    </>
  );
}

describe("focus hand-off", () => {
  it.each([
    [true, null, null, "result"],
    [false, null, null, "result"],
    [true, "elsewhere", "before the loading line", "elsewhere"],
    [false, "elsewhere", "before the loading line", "elsewhere"],
    [false, "sibling", "before the loading line", "sibling"],
    [true, "elsewhere", "between the steps", "elsewhere"],
    [false, "sibling", "between the steps", "sibling"],
  ] as const)(
    "trigger stays %s, focus moved by the user to %s %s: it ends on %s",
    (triggerStays, movedTo, moment, focused) => {
      render(<Harness triggerStays={triggerStays} />);
      const trigger = screen.getByTestId("trigger");
      const move = () => movedTo && screen.getByTestId(movedTo).focus();
      trigger.focus();
      fireEvent.click(trigger);
      expect(document.activeElement).toBe(triggerStays ? trigger : document.body);
      if (moment === "before the loading line") move();
      fireEvent.click(screen.getByTestId("show-loading"));
      if (!movedTo) expect(document.activeElement).toBe(screen.getByTestId("loading"));
      if (moment === "between the steps") move();
      fireEvent.click(screen.getByTestId("answer"));
      expect(document.activeElement).toBe(screen.getByTestId(focused));
    },
  );
});
