import { describe, expect, it } from "vitest";
import { createConsentGate, type GateState } from "./consentGate";

const refusal = (op: string, state: string) => `consent gate: "${op}" is not allowed in state "${state}"`;

function clock(...times: number[]) {
  let i = 0;
  return () => times[Math.min(i++, times.length - 1)];
}

describe("consent gate", () => {
  it("runs announce, acknowledge, capture, stop and stamps whole milliseconds", () => {
    const gate = createConsentGate(clock(1000.7, 4000.2));
    expect(gate.state()).toBe("idle");
    gate.showAnnounce();
    gate.acknowledge();
    const ack = gate.buildConsentAck();
    expect(ack).toEqual({ announceVersion: "local-v1", announceShownAtMs: 1000, acknowledgedAtMs: 4000 });
    expect(gate.buildConsentAck()).toEqual(ack);
    gate.startCapture();
    expect(() => gate.buildConsentAck()).toThrow(refusal("buildConsentAck", "capturing"));
    gate.stop();
    expect(gate.state()).toBe("stopped");
    expect(() => gate.object()).toThrow(refusal("object", "stopped"));
  });

  it("never acknowledges before the announcement, even when the clock went back", () => {
    const gate = createConsentGate(clock(5000, 2000));
    gate.showAnnounce();
    gate.acknowledge();
    expect(gate.buildConsentAck().acknowledgedAtMs).toBe(5000);
  });

  // Every step in every state where it does not belong: refused with its
  // message, and the gate goes on as if it had not been asked.
  const steps = ["showAnnounce", "acknowledge", "buildConsentAck", "startCapture", "object", "stop"] as const;
  const paths: Record<GateState, readonly (typeof steps)[number][]> = {
    idle: [],
    announceShown: ["showAnnounce"],
    acknowledged: ["showAnnounce", "acknowledge"],
    capturing: ["showAnnounce", "acknowledge", "startCapture"],
    discarded: ["showAnnounce", "acknowledge", "startCapture", "object"],
    stopped: ["showAnnounce", "acknowledge", "startCapture", "stop"],
  };
  const allowed: Record<(typeof steps)[number], GateState> = {
    showAnnounce: "idle",
    acknowledge: "announceShown",
    buildConsentAck: "acknowledged",
    startCapture: "acknowledged",
    object: "capturing",
    stop: "capturing",
  };
  const misplaced = (Object.keys(paths) as GateState[]).flatMap((state) =>
    steps.filter((step) => allowed[step] !== state).map((step) => [step, state] as const),
  );
  it.each(misplaced)("refuses %s in state %s and changes nothing", (op, state) => {
    const gate = createConsentGate(clock(1000, 4000, 9000));
    for (const step of paths[state]) gate[step]();
    expect(() => gate[op]()).toThrow(refusal(op, state));
    expect(gate.state()).toBe(state);
    // The rest of the way still runs, with the times stamped as if the
    // refused step had never been asked.
    const onward = state === "discarded" ? [] : paths.stopped.slice(paths[state].length);
    for (const step of onward) {
      if (step === "startCapture")
        expect(gate.buildConsentAck()).toEqual({
          announceVersion: "local-v1",
          announceShownAtMs: 1000,
          acknowledgedAtMs: 4000,
        });
      gate[step]();
    }
  });

  it("forgets both times on objection and allows nothing after it", () => {
    const gate = createConsentGate(() => 7);
    gate.showAnnounce();
    gate.acknowledge();
    gate.startCapture();
    gate.object();
    expect(gate.state()).toBe("discarded");
    for (const op of ["buildConsentAck", "stop", "object", "acknowledge"] as const) {
      expect(() => gate[op]()).toThrow(refusal(op, "discarded"));
    }
  });

  it("is sealed", () => {
    const gate = createConsentGate();
    expect(Object.isSealed(gate)).toBe(true);
    expect(() => {
      (gate as { stop: () => void }).stop = () => undefined;
    }).toThrow();
  });
});
