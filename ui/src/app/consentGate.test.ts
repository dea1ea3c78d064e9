import { describe, expect, it } from "vitest";
import { createConsentGate } from "./consentGate";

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

  it.each([
    ["acknowledge", "idle", []],
    ["buildConsentAck", "idle", []],
    ["startCapture", "announceShown", ["showAnnounce"]],
    ["showAnnounce", "announceShown", ["showAnnounce"]],
    ["stop", "acknowledged", ["showAnnounce", "acknowledge"]],
    ["object", "acknowledged", ["showAnnounce", "acknowledge"]],
  ] as const)("refuses %s in state %s and changes nothing", (op, state, before) => {
    const gate = createConsentGate(() => 1);
    for (const step of before) gate[step]();
    expect(() => gate[op]()).toThrow(refusal(op, state));
    expect(gate.state()).toBe(state);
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
