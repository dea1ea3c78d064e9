// The modal confirmation box shared by the objection dialogs, the quit guard
// and the deletion of a saved meeting: scrim with blur over the whole window,
// a centred panel, a title, a body and two stacked buttons. Focus starts on
// the safe choice, and Escape takes it. The body describes the dialog, so a
// screen reader reads the warning together with the button that has focus.
import type { ReactNode } from "react";
import { ModalDialog } from "./ModalDialog";

export interface DialogAction {
  label: string;
  onClick: () => void;
  testId?: string;
}

export function AlertDialog({
  titleId,
  title,
  testId,
  confirm,
  cancel,
  children,
}: {
  titleId: string;
  title: string;
  testId?: string;
  confirm: DialogAction;
  cancel: DialogAction;
  children: ReactNode;
}) {
  return (
    <ModalDialog
      onEscape={cancel.onClick}
      role="alertdialog"
      aria-labelledby={titleId}
      aria-describedby={`${titleId}-body`}
      data-testid={testId}
      className="m-0 h-full max-h-none w-full max-w-none overflow-y-auto border-0 bg-scrim p-6 text-foreground backdrop-blur-[8px] backdrop:bg-transparent open:flex">
      <div className="m-auto w-full max-w-md rounded-2xl border border-line bg-surface p-6 shadow-lg">
        <h2 id={titleId} className="mb-2 text-lg font-semibold text-foreground">
          {title}
        </h2>
        <div id={`${titleId}-body`}>{children}</div>
        <div className="flex flex-col gap-2">
          <button type="button" data-testid={confirm.testId} onClick={confirm.onClick} className={dialogConfirmClass}>
            {confirm.label}
          </button>
          <button
            type="button"
            data-testid={cancel.testId}
            data-autofocus
            onClick={cancel.onClick}
            className={dialogCancelClass}>
            {cancel.label}
          </button>
        </div>
      </div>
    </ModalDialog>
  );
}

export const dialogBodyClass = "mb-6 text-sm leading-relaxed text-muted";
// Long labels (German ones above all) wrap at the window's minimum width: the
// buttons grow with them instead of clipping at a fixed height.
const dialogButtonClass = "min-h-control-md w-full rounded-full px-5 py-2 text-sm leading-snug";
const dialogConfirmClass = `${dialogButtonClass} bg-danger-solid font-semibold text-on-danger hover:brightness-110`;
const dialogCancelClass = `${dialogButtonClass} font-medium text-muted hover:bg-hover hover:text-foreground`;
