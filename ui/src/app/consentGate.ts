// One consent gate per start attempt: it orders announce, acknowledge,
// capture and then stop or objection, and stamps the two times the core
// checks again before it captures anything.
import { ANNOUNCE_VERSION } from "../i18n/announcement";
import type { ConsentAck } from "../bridge";

export type GateState = "idle" | "announceShown" | "acknowledged" | "capturing" | "discarded" | "stopped";

export interface ConsentGate {
  state(): GateState;
  showAnnounce(): void;
  acknowledge(): void;
  buildConsentAck(): ConsentAck;
  startCapture(): void;
  object(): void;
  stop(): void;
}

export function createConsentGate(now: () => number = Date.now): ConsentGate {
  let state: GateState = "idle";
  let shownAt: number | null = null;
  let ackAt: number | null = null;

  const refuse = (operation: string): never => {
    throw new Error(`consent gate: "${operation}" is not allowed in state "${state}"`);
  };
  const clock = () => Math.floor(now());

  return Object.freeze({
    state: () => state,
    showAnnounce() {
      if (state !== "idle") refuse("showAnnounce");
      shownAt = clock();
      state = "announceShown";
    },
    acknowledge() {
      if (state !== "announceShown" || shownAt === null) refuse("acknowledge");
      // Never before the announcement, even when the clock went back.
      ackAt = Math.max(clock(), shownAt as number);
      state = "acknowledged";
    },
    buildConsentAck() {
      if (state !== "acknowledged" || shownAt === null || ackAt === null) refuse("buildConsentAck");
      return {
        announceVersion: ANNOUNCE_VERSION,
        announceShownAtMs: shownAt as number,
        acknowledgedAtMs: ackAt as number,
      };
    },
    startCapture() {
      if (state !== "acknowledged") refuse("startCapture");
      state = "capturing";
    },
    object() {
      if (state !== "capturing") refuse("object");
      shownAt = null;
      ackAt = null;
      state = "discarded";
    },
    stop() {
      if (state !== "capturing") refuse("stop");
      state = "stopped";
    },
  });
}

// An error's text: an error object gives its message, anything else its
// conversion to text.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
