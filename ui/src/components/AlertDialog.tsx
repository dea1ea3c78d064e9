// The modal confirmation box shared by the objection dialogs and the quit
// guard: scrim with blur over the whole window, a centred panel, a title, a
// body and the buttons the caller gives.
import type { ReactNode } from "react";

export function AlertDialog({
  titleId,
  title,
  layer,
  testId,
  children,
}: {
  titleId: string;
  title: string;
  layer: "z-50" | "z-[55]" | "z-[60]";
  testId?: string;
  children: ReactNode;
}) {
  return (
    <div
      role="alertdialog"
      aria-modal="true"
      aria-labelledby={titleId}
      data-testid={testId}
      className={`fixed inset-0 ${layer} flex items-center justify-center bg-scrim p-6 backdrop-blur-[8px]`}>
      <div className="w-full max-w-md rounded-2xl border border-line bg-surface p-6 shadow-lg">
        <h2 id={titleId} className="mb-2 text-lg font-semibold text-foreground">
          {title}
        </h2>
        {children}
      </div>
    </div>
  );
}

export const dialogBodyClass = "mb-6 text-sm leading-relaxed text-muted";
export const dialogConfirmClass =
  "h-control-md w-full rounded-full bg-danger-solid text-sm font-semibold text-on-danger hover:brightness-110";
export const dialogCancelClass =
  "h-control-md w-full rounded-full text-sm font-medium text-muted hover:bg-hover hover:text-foreground";
