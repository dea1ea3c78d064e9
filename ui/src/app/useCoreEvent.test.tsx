import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { settle } from "../test/fakeShell";
import { useCoreEvent } from "./useCoreEvent";

function Follower({
  subscribe,
  onEvent,
}: {
  subscribe: Parameters<typeof useCoreEvent<string>>[0];
  onEvent: (p: string) => void;
}) {
  useCoreEvent(subscribe, onEvent, true);
  return null;
}

describe("useCoreEvent", () => {
  it("releases a registration that completes after its owner is gone", async () => {
    const release = vi.fn();
    let complete: (r: () => void) => void = () => undefined;
    const subscribe = vi.fn(() => new Promise<() => void>((resolve) => (complete = resolve)));
    const { unmount } = render(<Follower subscribe={subscribe} onEvent={() => undefined} />);
    unmount();
    complete(release);
    await settle();
    expect(release).toHaveBeenCalledTimes(1);
  });

  it("delivers to the latest handler, ignores a failed registration, and releases on unmount", async () => {
    let deliver: (p: string) => void = () => undefined;
    const release = vi.fn();
    const subscribe = vi.fn(async (cb: (p: string) => void) => {
      deliver = cb;
      return release;
    });
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<Follower subscribe={subscribe} onEvent={first} />);
    await settle();
    rerender(<Follower subscribe={subscribe} onEvent={second} />);
    deliver("x");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("x");
    unmount();
    expect(release).toHaveBeenCalledTimes(1);
    deliver("late");
    expect(second).toHaveBeenCalledTimes(1);

    const failing = () => Promise.reject(new Error("not allowed"));
    render(<Follower subscribe={failing} onEvent={() => undefined} />);
    await settle();
  });
});
