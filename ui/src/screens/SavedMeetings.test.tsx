import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { interfaceTexts } from "../i18n/texts";
import { installFakeShell, removeFakeShell, settle } from "../test/fakeShell";
import { drawFrame, InPage, watchSpoken } from "../test/InPage";
import { AboutInstallation } from "./AboutInstallation";
import { SpokenDeletionReport, useDeletions } from "./DeletionReport";
import { formatDateTime } from "../app/format";
import { errorText, SavedMeetings, type MeetingSummary } from "./SavedMeetings";

const en = interfaceTexts.en;
const meeting = (id: string, over: Partial<MeetingSummary> = {}): MeetingSummary => ({
  id,
  startedAtMs: 1_765_000_000_000,
  endedAtMs: 1_765_000_000_000 + 125_000,
  segmentCount: 3,
  complete: true,
  ...over,
});

// The section as the root holds it, with the deletions' report above it.
function Harness() {
  const [open, setOpen] = useState<string | null>(null);
  const deletions = useDeletions();
  return (
    <InPage>
      <SavedMeetings desktop openMeetingId={open} onOpenMeeting={setOpen} deletions={deletions} />
      <SpokenDeletionReport report={deletions.report} />
    </InPage>
  );
}

afterEach(() => {
  removeFakeShell();
  vi.useRealTimers();
});

describe("errorText", () => {
  it.each([
    ["  store failed ", "store failed"],
    [new Error("boom"), "boom"],
    [{ message: "obj" }, "obj"],
    [{ message: 3 }, null],
    ["   ", null],
    [undefined, null],
  ])("%o -> %o", (value, text) => expect(errorText(value)).toBe(text));
});

describe("saved meetings", () => {
  it("opening a meeting puts focus on its view, named by its heading, ahead of Back and Delete; going back on the list's heading", async () => {
    installFakeShell({ rara_list_meetings: () => [meeting("a")], rara_load_transcript: () => [] });
    render(<Harness />);
    await settle();
    expect(document.activeElement).toBe(document.body);
    fireEvent.click(screen.getByTestId("past-meeting-row"));
    await settle();
    const detail = screen.getByTestId("past-meeting-detail");
    expect(document.activeElement).toBe(detail);
    expect(screen.getByRole("region", { name: screen.getByRole("heading", { level: 2 }).textContent })).toBe(detail);
    // Everything focusable comes after the point focus landed on, Back first.
    expect([...detail.querySelectorAll("button")].map((b) => b.dataset.testid)).toEqual(["past-back", "past-delete"]);
    fireEvent.click(screen.getByTestId("past-back"));
    expect(document.activeElement?.textContent).toBe(en["past.title"]);
  });

  it("lists meetings newest first with duration, count and the incomplete pill", async () => {
    installFakeShell({
      rara_list_meetings: () => [
        meeting("a"),
        meeting("b", { segmentCount: 1, endedAtMs: null, complete: false }),
        meeting("c", { segmentCount: 0, endedAtMs: 1_765_000_000_000 }),
      ],
    });
    render(<Harness />);
    await settle();
    const rows = screen.getAllByTestId("past-meeting-row");
    expect(rows.map((r) => r.dataset.meetingId)).toEqual(["a", "b", "c"]);
    // The dot is hidden from the accessible name; the spaces around it stay.
    expect(rows[0].textContent).toContain("2 min · 3 segments");
    expect(screen.getByRole("button", { name: /2 min 3 segments$/ })).toBe(rows[0]);
    expect(rows[1].textContent).toContain("1 segment");
    expect(rows[1].textContent).not.toContain("·");
    expect(rows[2].textContent).toContain("0 segments");
    expect(screen.getAllByTestId("past-meeting-incomplete")).toHaveLength(1);
  });

  it("shows an empty store and a failing one with its reason and Retry", async () => {
    let fail = true;
    installFakeShell({
      rara_list_meetings: () => {
        if (fail) throw "saved meetings are not available — the local store could not be opened: disk I/O error";
        return [];
      },
    });
    render(<Harness />);
    const spoken = watchSpoken();
    await settle();
    expect(screen.getByTestId("past-meetings-error").textContent).toContain("disk I/O error");
    const said = [
      en["past.loadFailed"],
      `${en["persistence.reasonLabel"]} saved meetings are not available — the local store could not be opened: disk I/O error`,
    ];
    expect(spoken()).toEqual({ polite: said, urgent: [] });
    const firstSaid = screen.getByTestId("spoken-polite").firstElementChild;
    await drawFrame();
    // Focus follows Retry to its outcome: the error with its Retry again,
    // then the empty box.
    screen.getByTestId("past-meetings-retry").focus();
    fireEvent.click(screen.getByTestId("past-meetings-retry"));
    await settle();
    expect(document.activeElement).toBe(screen.getByTestId("past-meetings-retry"));
    // The failure that came again is said again, as a new utterance.
    expect(spoken()).toEqual({ polite: said, urgent: [] });
    expect(screen.getByTestId("spoken-polite").firstElementChild).not.toBe(firstSaid);
    fail = false;
    fireEvent.click(screen.getByTestId("past-meetings-retry"));
    await settle();
    expect(screen.getByTestId("past-meetings-empty").textContent).toBe(en["past.empty"]);
    expect(document.activeElement).toBe(screen.getByTestId("past-meetings-empty"));
  });

  it("opens a meeting, deletes it with residue, and reports it in the reloaded list", async () => {
    let meetings = [meeting("a", { complete: false }), meeting("b")];
    const fake = installFakeShell({
      rara_list_meetings: () => meetings,
      rara_load_transcript: () => [
        { seq: 1, startMs: 0, endMs: 5000, channel: "mixed", text: "", kind: "gap", reason: null },
      ],
    });
    render(<Harness />);
    await settle();
    fireEvent.click(screen.getAllByTestId("past-meeting-row")[0]);
    await settle();
    expect(screen.getByTestId("past-detail-incomplete").textContent).toContain(en["final.incompleteGapHint"]);
    expect(screen.getByTestId("transcript-gap")).toBeTruthy();

    fireEvent.click(screen.getByTestId("past-delete"));
    fireEvent.click(screen.getByTestId("past-delete-cancel"));
    expect(fake.calls("rara_purge_meeting")).toHaveLength(0);
    fireEvent.click(screen.getByTestId("past-delete"));
    fireEvent.click(screen.getByTestId("past-delete-confirm"));
    expect(screen.getByTestId("past-delete").textContent).toBe(en["past.deleting"]);
    meetings = [meeting("b")];
    fake.take("rara_purge_meeting").resolve({
      existed: true,
      bytesDestroyed: false,
      residueReason: "the log still holds 3 page(s) after a truncating checkpoint",
    });
    await settle();
    expect(screen.queryByTestId("past-meeting-detail")).toBeNull();
    const banner = screen.getByTestId("past-delete-residue");
    expect(banner.textContent).toContain("3 page(s)");
    expect(screen.getByTestId("past-delete-residue-retry")).toBeTruthy();
    expect(screen.getAllByTestId("past-meeting-row")).toHaveLength(1);
  });

  const when = formatDateTime(meeting("a").startedAtMs, "en");
  const reasonLine = (reason: string) => `${en["persistence.reasonLabel"]} ${reason}`;
  it.each([
    [{ existed: true, bytesDestroyed: true, residueReason: null }, "polite", [en["past.deletedTitle"], when]],
    [
      {
        existed: true,
        bytesDestroyed: false,
        residueReason: "another connection is still reading the write-ahead log",
      },
      "urgent",
      [
        en["past.deletedResidueTitle"],
        en["past.deletedResidue"],
        when,
        reasonLine("another connection is still reading the write-ahead log"),
      ],
    ],
    [new Error("database is locked"), "urgent", [en["past.deleteFailed"], when, reasonLine("database is locked")]],
  ] as const)(
    "a deletion that ends in %o is spoken %s, also after its view has closed",
    async (outcome, region, said) => {
      const fake = installFakeShell({ rara_list_meetings: () => [meeting("a")], rara_load_transcript: () => [] });
      render(<Harness />);
      await settle();
      const spoken = watchSpoken();
      fireEvent.click(screen.getByTestId("past-meeting-row"));
      await settle();
      fireEvent.click(screen.getByTestId("past-delete"));
      fireEvent.click(screen.getByTestId("past-delete-confirm"));
      fireEvent.click(screen.getByTestId("past-back"));
      const purge = fake.take("rara_purge_meeting");
      if (outcome instanceof Error) purge.reject(outcome);
      else purge.resolve(outcome);
      await settle();
      expect(spoken()).toEqual({ polite: region === "polite" ? said : [], urgent: region === "urgent" ? said : [] });
    },
  );

  it("a transcript that cannot be read says so, with the store's reason", async () => {
    installFakeShell({
      rara_list_meetings: () => [meeting("a")],
      rara_load_transcript: () => Promise.reject("file is not a database"),
    });
    render(<Harness />);
    await settle();
    const spoken = watchSpoken();
    fireEvent.click(screen.getByTestId("past-meeting-row"));
    await settle();
    expect(screen.getByTestId("past-transcript-error").textContent).toBe(en["past.transcriptFailed"]);
    expect(spoken()).toEqual({
      polite: [en["past.transcriptFailed"], `${en["persistence.reasonLabel"]} file is not a database`],
      urgent: [],
    });
  });

  it("a failed deletion keeps the detail open with the reason", async () => {
    const fake = installFakeShell({ rara_list_meetings: () => [meeting("a")], rara_load_transcript: () => [] });
    render(<Harness />);
    await settle();
    fireEvent.click(screen.getByTestId("past-meeting-row"));
    await settle();
    expect(screen.getByText(en["past.emptyTranscript"])).toBeTruthy();
    const remove = screen.getByTestId("past-delete");
    remove.focus();
    fireEvent.click(remove);
    fireEvent.click(screen.getByTestId("past-delete-confirm"));
    // The dialog gives focus back to Delete, busy but still there; pressing
    // it again meanwhile opens nothing.
    expect(document.activeElement).toBe(remove);
    expect(remove.getAttribute("aria-disabled")).toBe("true");
    fireEvent.click(remove);
    expect(screen.queryByTestId("past-delete-dialog")).toBeNull();
    fake.take("rara_purge_meeting").reject("database is locked");
    await settle();
    expect(screen.getByTestId("past-delete-failed").textContent).toContain("database is locked");
    expect(remove.textContent).toBe(en["past.delete"]);
    expect(document.activeElement).toBe(remove);
  });
});

describe("about this installation", () => {
  it("shows the id with a copy button when the core gives one, and nothing more otherwise", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    installFakeShell({ rara_install_id: () => "0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c" });
    const { unmount } = render(
      <I18nProvider initial="de">
        <AboutInstallation />
      </I18nProvider>,
    );
    await settle();
    expect(screen.getByTestId("about-install-id").textContent).toBe("0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c");
    await act(async () => fireEvent.click(screen.getByTestId("about-copy")));
    expect(screen.getByTestId("about-copy").textContent).toBe("Kopiert");
    await act(async () => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByTestId("about-copy").textContent).toBe("Kopieren");
    unmount();

    installFakeShell({ rara_install_id: () => Promise.reject("no app config dir") });
    render(
      <I18nProvider initial="en">
        <AboutInstallation />
      </I18nProvider>,
    );
    await settle();
    expect(screen.getByTestId("about-installation").textContent).toBe(
      en["about.title"] + en["about.checkinDisclosure"],
    );
  });
});
