// A <dialog> opened the way the platform makes a modal: showModal() puts it
// in the top layer and makes the rest of the page inert. Focus moves in (to
// the element marked data-autofocus, else the first control), Tab wraps
// inside, Escape calls `onEscape` (the dialog's safe choice), and when the
// dialog goes away focus returns to what held it before. It carries the
// page's live regions for as long as it is open, since the page's own are
// out of reach meanwhile.
import { useEffect, useLayoutEffect, useRef, type ComponentProps } from "react";
import { useLatest } from "../app/useLatest";
import { ModalRegions } from "./LiveRegions";

const FOCUSABLE = "button, [href], input, select, textarea, [tabindex]:not([tabindex='-1'])";

function focusables(dialog: HTMLDialogElement): HTMLElement[] {
  return [...dialog.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.matches(":disabled") && el.getClientRects().length > 0,
  );
}

function open(dialog: HTMLDialogElement) {
  if (!dialog.open) dialog.showModal();
  dialog.querySelector<HTMLElement>("[data-autofocus]")?.focus();
}

export function ModalDialog({
  onEscape,
  children,
  ...props
}: { onEscape: () => void } & Omit<ComponentProps<"dialog">, "ref" | "open" | "onCancel" | "onClose" | "onKeyDown">) {
  const ref = useRef<HTMLDialogElement>(null);
  const opener = useRef<Element | null>(null);
  const leaving = useRef(false);
  const escape = useLatest(onEscape);

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    leaving.current = false;
    opener.current = document.activeElement;
    open(dialog);
    return () => {
      leaving.current = true;
      if (dialog.open) dialog.close();
    };
  }, []);
  // After the commit, so that the screen the dialog leaves behind is in place.
  // When the opener is gone (or cannot take focus), the screen's heading
  // takes it rather than the page body.
  useEffect(
    () => () => {
      const back = opener.current;
      if (back instanceof HTMLElement && back.isConnected) back.focus();
      if (document.activeElement !== back) document.querySelector<HTMLElement>("[data-screen-heading]")?.focus();
    },
    [],
  );

  return (
    <dialog
      {...props}
      ref={ref}
      onCancel={(e) => {
        e.preventDefault();
        escape.current();
      }}
      // The browser may close a modal on Escape without letting the page
      // refuse (no user activation since the last time). The owner decides:
      // reopen, then let the safe choice close it properly.
      onClose={() => {
        const dialog = ref.current;
        if (leaving.current || !dialog) return;
        open(dialog);
        escape.current();
      }}
      onKeyDown={(e) => {
        const dialog = ref.current;
        if (e.key !== "Tab" || !dialog) return;
        const items = focusables(dialog);
        if (items.length === 0) return;
        const first = items[0];
        const last = items[items.length - 1];
        const at = document.activeElement;
        if (e.shiftKey && (at === first || !items.includes(at as HTMLElement))) {
          e.preventDefault();
          last.focus();
        } else if (!e.shiftKey && at === last) {
          e.preventDefault();
          first.focus();
        }
      }}>
      {children}
      <ModalRegions />
    </dialog>
  );
}
