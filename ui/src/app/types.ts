// Shapes of the core's answers as the screens read them.
import type { TranscriptSegmentEvent } from "../bridge";

export type TranscriptRow = Pick<TranscriptSegmentEvent, "startMs" | "endMs" | "channel" | "text" | "kind" | "reason">;

export type Completeness = "complete" | "incomplete" | "unconfirmed";

// Why this meeting is not (fully) saved: the store never opened at start, so
// nothing is saved, or writes failed partway, so what came before is saved.
export type SaveFailure = "unopened" | "partway";

export interface StartSessionResult {
  sessionId: string;
  micActive: boolean;
  systemActive: boolean;
  persistenceAvailable: boolean;
  persistenceError: string | null;
}

export interface ObjectionOutcome {
  transcript: string;
  reason: string | null;
}

export interface StartRequest {
  modelId: string;
  microphone: string | null;
  systemAudio: boolean;
  language: "auto" | "de" | "en";
}

export interface ModelListEntry {
  id: string;
  displayName: string;
  sizeMb?: number;
  totalDownloadMb: number;
  remainingDownloadMb: number;
  status: "downloaded" | "partial" | "notDownloaded";
  coreMlEncoder: "notApplicable" | "missing" | "present";
}
