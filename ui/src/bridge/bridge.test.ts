import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, removeFakeShell } from "../test/fakeShell";

type Bridge = typeof import("./index");

// Loads the module afresh: it looks for the shell's global once, at load.
async function loadBridge(): Promise<Bridge> {
  vi.resetModules();
  return import("./index");
}

afterEach(removeFakeShell);

describe("in a plain browser", () => {
  let bridge: Bridge;
  beforeEach(async () => {
    bridge = await loadBridge();
  });

  it("is not the desktop and answers the window operations without effect", async () => {
    expect(bridge.isDesktop).toBe(false);
    await expect(bridge.fetchInstallId()).resolves.toBeNull();
    const release = await bridge.interceptWindowClose(() => undefined);
    expect(() => release()).not.toThrow();
    await expect(bridge.destroyWindow()).resolves.toBeUndefined();
  });

  it("fails commands and subscriptions at once", async () => {
    await expect(bridge.listModels()).rejects.toThrow("the desktop shell is not available");
    await expect(bridge.onSessionState(() => undefined)).rejects.toThrow();
  });
});

describe("inside the desktop shell", () => {
  let fake: ReturnType<typeof installFakeShell>;
  let bridge: Bridge;
  beforeEach(async () => {
    // Every command answers null unless a test says otherwise.
    fake = installFakeShell();
    fake.shell.invoke.mockImplementation(async () => null);
    bridge = await loadBridge();
  });

  it("sends each command with its argument object", async () => {
    const args = {
      microphone: null,
      systemAudio: true,
      modelId: "base",
      language: "de" as const,
      consent: { announceVersion: 1, announceShownAtMs: 1, acknowledgedAtMs: 2 },
    };
    await bridge.listDevices();
    await bridge.downloadModel("tiny");
    await bridge.startSession(args);
    await bridge.stopSession("rara-1-0");
    await bridge.loadTranscript("rara-1-0");
    await bridge.startProbe("tiny");
    expect(fake.shell.invoke.mock.calls).toEqual([
      ["rara_list_devices", {}],
      ["rara_download_model", { modelId: "tiny" }],
      ["rara_start_session", { args }],
      ["rara_stop_session", { sessionId: "rara-1-0" }],
      ["rara_load_transcript", { meetingId: "rara-1-0" }],
      ["rara_start_probe", { modelId: "tiny" }],
    ]);
  });

  it("passes a command's error text on unchanged", async () => {
    fake.shell.invoke.mockRejectedValueOnce("no session is running");
    await expect(bridge.stopSession("x")).rejects.toBe("no session is running");
  });

  it("turns every failure of the install id into null", async () => {
    fake.shell.invoke.mockResolvedValueOnce("0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c");
    await expect(bridge.fetchInstallId()).resolves.toBe("0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c");
    fake.shell.invoke.mockRejectedValueOnce("could not read the install id");
    await expect(bridge.fetchInstallId()).resolves.toBeNull();
  });

  it("keeps two subscriptions to one event independent and hands over the payload alone", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const releaseA = await bridge.onSessionState((p) => a.push(p));
    await bridge.onSessionState((p) => b.push(p));
    await fake.emit("rara://session-state", { state: "running" });
    releaseA();
    await Promise.resolve();
    await fake.emit("rara://session-state", { state: "stopped" });
    await fake.emit("rara://model-progress", { phase: "weights" });
    expect(a).toEqual([{ state: "running" }]);
    expect(b).toEqual([{ state: "running" }, { state: "stopped" }]);
  });

  it("cancels a close request before calling back, and releases the interception", async () => {
    const calls: string[] = [];
    const release = await bridge.interceptWindowClose(() => calls.push("callback"));
    const first = await fake.requestClose(() => calls.push("prevented"));
    expect(first.closed).toBe(false);
    expect(calls).toEqual(["prevented", "callback"]);
    release();
    await Promise.resolve();
    expect((await fake.requestClose()).closed).toBe(true);
  });

  it("destroys its own window by label", async () => {
    await bridge.destroyWindow();
    expect(fake.shell.destroyWindow).toHaveBeenCalledWith("main");
  });
});
