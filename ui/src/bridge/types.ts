// Shapes of the commands' arguments and of the events' payloads as the page
// sends and reads them. Results the page only passes along stay `unknown`
// until the screens that read them give them a shape.

export type Channel = "self" | "remote" | "mixed";

export interface DeviceInfo {
  name: string;
  kind: string;
}

export interface ConsentAck {
  announceVersion: number | string;
  announceShownAtMs: number;
  acknowledgedAtMs: number;
}

export interface StartSessionArgs {
  microphone: string | null;
  systemAudio: boolean;
  modelId: string;
  language: "de" | "en" | null;
  consent: ConsentAck;
}

export interface StopSessionResult {
  segments: unknown[];
  complete: boolean;
}

export interface TranscriptSegmentEvent {
  sessionId: string;
  startMs: number;
  endMs: number;
  channel: Channel;
  text: string;
  kind: "speech" | "gap";
  reason: "sttStalled" | "sttFailed" | null;
}

export interface SessionStateEvent {
  sessionId: string;
  state: "running" | "finishing" | "stalled" | "stopped" | "failed";
  micActive: boolean;
  systemActive: boolean;
}

export interface ModelProgressEvent {
  modelId: string;
  phase: string;
  downloadedBytes: number;
  totalBytes: number | null;
}

export interface DrainProgressEvent {
  sessionId: string;
  pendingWindows: number;
  pendingAudioMs: number;
  etaMs: number | null;
  converging: boolean;
}

// Stored writes of a running session failed: its saved copy is short.
export interface PersistenceFailedEvent {
  sessionId: string;
  reason: string | null;
}

export interface TrayObjectEvent {
  sessionId: string;
  phase: "requested" | "honored" | "refused";
  transcript: "destroyed" | "bytesRemain" | "notDestroyed" | null;
  reason: string | null;
}

export interface ProbeProgressEvent {
  phase: string;
  [key: string]: unknown;
}

export type Release = () => void;
