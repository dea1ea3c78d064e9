import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloseRequest, DesktopShell, ShellEvent } from "./shell";

type Bridge = typeof import("./index");

// A stand-in for the shell's global: records calls, delivers events.
function fakeShell() {
  const listeners = new Map<number, { event: string; handler: (e: ShellEvent) => void }>();
  const closeHandlers = new Map<number, (r: CloseRequest) => void | Promise<void>>();
  let next = 1;
  const shell = {
    label: "main",
    invoke: vi.fn(async (_command: string, _args: Record<string, unknown>): Promise<unknown> => null),
    listen: vi.fn(async (event: string, handler: (e: ShellEvent) => void) => {
      const id = next++;
      listeners.set(id, { event, handler });
      return id;
    }),
    unlisten: vi.fn(async (id: number) => {
      listeners.delete(id);
    }),
    onCloseRequested: vi.fn(async (handler: (r: CloseRequest) => void | Promise<void>) => {
      const id = next++;
      closeHandlers.set(id, handler);
      return id;
    }),
    offCloseRequested: vi.fn(async (id: number) => {
      closeHandlers.delete(id);
    }),
    destroyWindow: vi.fn(async (_label: string) => undefined),
  } satisfies DesktopShell;
  const emit = (event: string, payload: unknown) => {
    for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
  };
  const requestClose = async () => {
    const order: string[] = [];
    let prevented = false;
    for (const h of closeHandlers.values()) {
      await h({
        preventDefault() {
          prevented = true;
          order.push("prevented");
        },
      });
    }
    return { prevented, order };
  };
  return { shell, emit, requestClose };
}

async function loadBridge(shell?: DesktopShell): Promise<Bridge> {
  vi.resetModules();
  if (shell) (globalThis as Record<string, unknown>).__ZUNA_SHELL__ = shell;
  return import("./index");
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__ZUNA_SHELL__;
});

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
  let fake: ReturnType<typeof fakeShell>;
  let bridge: Bridge;
  beforeEach(async () => {
    fake = fakeShell();
    bridge = await loadBridge(fake.shell);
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
    fake.emit("rara://session-state", { state: "running" });
    releaseA();
    await Promise.resolve();
    fake.emit("rara://session-state", { state: "stopped" });
    fake.emit("rara://model-progress", { phase: "weights" });
    expect(a).toEqual([{ state: "running" }]);
    expect(b).toEqual([{ state: "running" }, { state: "stopped" }]);
  });

  it("cancels a close request before calling back, and releases the interception", async () => {
    const calls: string[] = [];
    const release = await bridge.interceptWindowClose(() => calls.push("callback"));
    const first = await fake.requestClose();
    expect(first.prevented).toBe(true);
    expect([...first.order, ...calls]).toEqual(["prevented", "callback"]);
    release();
    await Promise.resolve();
    expect((await fake.requestClose()).prevented).toBe(false);
  });

  it("destroys its own window by label", async () => {
    await bridge.destroyWindow();
    expect(fake.shell.destroyWindow).toHaveBeenCalledWith("main");
  });
});
