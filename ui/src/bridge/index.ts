// The page's only road to the native core: one asynchronous operation per
// command, one subscription per event, and the two window operations the quit
// guard needs. No state, retries, time-outs or caching of its own.
import { desktopShell, requireShell } from "./shell";
import type {
  DeviceInfo,
  DrainProgressEvent,
  ModelProgressEvent,
  PersistenceFailedEvent,
  ProbeProgressEvent,
  Release,
  SessionStateEvent,
  StartSessionArgs,
  StopSessionResult,
  TranscriptSegmentEvent,
  TrayObjectEvent,
} from "./types";

export type * from "./types";

export const isDesktop: boolean = desktopShell() !== undefined;

function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  // Outside the desktop this fails at once: the shell's interface is missing.
  try {
    return requireShell().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

export const listDevices = () => invoke<DeviceInfo[]>("rara_list_devices");
export const listModels = () => invoke<unknown[]>("rara_list_models");
export const downloadModel = (modelId: string) => invoke<void>("rara_download_model", { modelId });
export const startSession = (args: StartSessionArgs) => invoke<unknown>("rara_start_session", { args });
export const stopSession = (sessionId: string) => invoke<StopSessionResult>("rara_stop_session", { sessionId });
export const objectSession = (sessionId: string) => invoke<unknown>("rara_object_session", { sessionId });
export const listMeetings = () => invoke<unknown[]>("rara_list_meetings");
export const loadTranscript = (meetingId: string) => invoke<unknown[]>("rara_load_transcript", { meetingId });
export const purgeMeeting = (meetingId: string) => invoke<unknown>("rara_purge_meeting", { meetingId });
export const probeState = () => invoke<unknown>("rara_probe_state");
export const startProbe = (modelId: string) => invoke<void>("rara_start_probe", { modelId });

export async function fetchInstallId(): Promise<string | null> {
  const shell = desktopShell();
  if (!shell) return null;
  try {
    const id = await shell.invoke("rara_install_id", {});
    return typeof id === "string" ? id : null;
  } catch {
    return null;
  }
}

async function subscribe<T>(event: string, callback: (payload: T) => void): Promise<Release> {
  const shell = requireShell();
  const id = await shell.listen(event, (received) => callback(received.payload as T));
  return () => {
    void shell.unlisten(id).catch(() => undefined);
  };
}

export const onTranscriptSegment = (cb: (p: TranscriptSegmentEvent) => void) =>
  subscribe("rara://transcript-segment", cb);
export const onSessionState = (cb: (p: SessionStateEvent) => void) => subscribe("rara://session-state", cb);
export const onModelProgress = (cb: (p: ModelProgressEvent) => void) => subscribe("rara://model-progress", cb);
export const onDrainProgress = (cb: (p: DrainProgressEvent) => void) => subscribe("rara://drain-progress", cb);
export const onTrayObject = (cb: (p: TrayObjectEvent) => void) => subscribe("rara://tray-object", cb);
export const onPersistenceFailed = (cb: (p: PersistenceFailedEvent) => void) =>
  subscribe("rara://persistence-failed", cb);
export const onProbeProgress = (cb: (p: ProbeProgressEvent) => void) => subscribe("rara://probe-progress", cb);

export async function interceptWindowClose(callback: () => void): Promise<Release> {
  const shell = desktopShell();
  if (!shell) return () => undefined;
  const id = await shell.onCloseRequested((request) => {
    // Cancel first, before anything else, so a close request never closes
    // the window by itself while the handler is installed.
    request.preventDefault();
    callback();
  });
  return () => {
    void shell.offCloseRequested(id).catch(() => undefined);
  };
}

export async function destroyWindow(): Promise<void> {
  const shell = desktopShell();
  if (!shell) return;
  await shell.destroyWindow(shell.label);
}
