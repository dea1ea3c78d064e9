// A stand-in for the desktop shell's page interface in component tests:
// commands answer through per-command handlers (or stay pending until the
// test settles them), events are delivered on demand, close requests run
// the installed handlers like the shell does.
import { act } from "@testing-library/react";
import { vi } from "vitest";
import type { CloseRequest, DesktopShell, ShellEvent } from "../bridge/shell";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Deferred {
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export function installFakeShell(handlers: Record<string, Handler> = {}) {
  const listeners = new Map<number, { event: string; handler: (e: ShellEvent) => void }>();
  const closeHandlers = new Map<number, (r: CloseRequest) => void | Promise<void>>();
  const pending: Record<string, Deferred[]> = {};
  let next = 1;
  let destroyed = false;

  const shell = {
    label: "main",
    invoke: vi.fn((command: string, args: Record<string, unknown>): Promise<unknown> => {
      const handler = handlers[command];
      if (handler) {
        try {
          return Promise.resolve(handler(args));
        } catch (error) {
          return Promise.reject(error);
        }
      }
      return new Promise((resolve, reject) => (pending[command] ??= []).push({ args, resolve, reject }));
    }),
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
    destroyWindow: vi.fn(async () => {
      destroyed = true;
    }),
  } satisfies DesktopShell;

  (globalThis as Record<string, unknown>).__ZUNA_SHELL__ = shell;

  return {
    shell,
    handlers,
    calls: (command: string) => shell.invoke.mock.calls.filter(([c]) => c === command).map(([, a]) => a),
    // The oldest unanswered call of a command without a handler.
    take(command: string): Deferred {
      const d = pending[command]?.shift();
      if (!d) throw new Error(`no pending ${command}`);
      return d;
    },
    async emit(event: string, payload: unknown) {
      await act(async () => {
        for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
      });
    },
    listenerCount: (event: string) => [...listeners.values()].filter((l) => l.event === event).length,
    // A close request: closes unless a handler cancelled it. onPrevent sees
    // the moment of cancelling, for tests of what happens before and after.
    async requestClose(onPrevent?: () => void) {
      let prevented = false;
      const preventDefault = () => {
        prevented = true;
        onPrevent?.();
      };
      await act(async () => {
        for (const h of [...closeHandlers.values()]) await h({ preventDefault });
        if (!prevented) destroyed = true;
      });
      return { closed: !prevented };
    },
    get destroyed() {
      return destroyed;
    },
  };
}

export function removeFakeShell() {
  delete (globalThis as Record<string, unknown>).__ZUNA_SHELL__;
}

// Lets pending promise chains run to their end.
export async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

export function model(id: string, status: "downloaded" | "partial" | "notDownloaded" = "notDownloaded", sizeMb = 142) {
  return {
    id,
    displayName: id,
    sizeMb,
    encoderSizeMb: null,
    totalDownloadMb: sizeMb,
    remainingDownloadMb: status === "downloaded" ? 0 : sizeMb,
    status,
    coreMlEncoder: "notApplicable",
  };
}
