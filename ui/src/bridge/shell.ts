// The desktop shell's page interface: a frozen global object that the shell
// places into the page before any page code runs. In a plain browser it is
// missing, and the page runs in its read-only browser mode.

export interface ShellEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface CloseRequest {
  preventDefault(): void;
}

export interface DesktopShell {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<number>;
  unlisten(id: number): Promise<void>;
  onCloseRequested(handler: (request: CloseRequest) => void | Promise<void>): Promise<number>;
  offCloseRequested(id: number): Promise<void>;
  destroyWindow(label: string): Promise<void>;
}

export const SHELL_GLOBAL = "__ZUNA_SHELL__";

export function desktopShell(): DesktopShell | undefined {
  const candidate = (globalThis as Record<string, unknown>)[SHELL_GLOBAL];
  return candidate && typeof candidate === "object" ? (candidate as DesktopShell) : undefined;
}

export function requireShell(): DesktopShell {
  const shell = desktopShell();
  if (!shell) {
    throw new Error("the desktop shell is not available");
  }
  return shell;
}
