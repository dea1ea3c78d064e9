import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { AlertDialog } from "./AlertDialog";

// `confirmRemovesOpener`: confirming takes the opener away with the dialog,
// as a confirmed objection takes the screen it was opened from.
function Harness({
  onConfirm = () => undefined,
  confirmRemovesOpener = false,
}: {
  onConfirm?: () => void;
  confirmRemovesOpener?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [opener, setOpener] = useState(true);
  return (
    <>
      <h2 tabIndex={-1} data-screen-heading>
        Screen
      </h2>
      {opener && (
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
      )}
      {open && (
        <AlertDialog
          titleId="t"
          title="Sure?"
          testId="box"
          confirm={{
            label: "Do it",
            onClick: () => {
              onConfirm();
              if (confirmRemovesOpener) {
                setOpen(false);
                setOpener(false);
              }
            },
          }}
          cancel={{ label: "Keep", onClick: () => setOpen(false) }}>
          <p>Body</p>
        </AlertDialog>
      )}
    </>
  );
}

const openIt = () => {
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
};

describe("the modal dialog", () => {
  it("opens as a modal with focus on the safe choice; Escape takes it and focus goes back", () => {
    const onConfirm = vi.fn();
    render(<Harness onConfirm={onConfirm} />);
    const opener = openIt();
    const dialog = screen.getByTestId<HTMLDialogElement>("box");
    expect(dialog.open).toBe(true);
    expect(screen.getByRole("alertdialog", { name: "Sure?" })).toBe(dialog);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep" }));

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByTestId("box")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it("gives focus to the screen's heading when its opener is gone", () => {
    render(<Harness confirmRemovesOpener />);
    openIt();
    fireEvent.click(screen.getByRole("button", { name: "Do it" }));
    expect(screen.queryByTestId("box")).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole("heading", { name: "Screen" }));
  });

  it("a close the page could not refuse still ends in the safe choice", () => {
    render(<Harness />);
    const opener = openIt();
    const dialog = screen.getByTestId<HTMLDialogElement>("box");
    act(() => dialog.close());
    expect(screen.queryByTestId("box")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
