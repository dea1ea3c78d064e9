import { act, fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DrainProgressEvent } from "../bridge";
import type { TranscriptRow } from "../app/types";
import { interfaceTexts } from "../i18n/texts";
import { drawFrame, InPage, watchSpoken } from "../test/InPage";
import { lagValue, reasonLine, uploadSpeedText } from "./CapabilityProbePanel";
import { describeObjectionOutcome, DiscardedScreen } from "./DiscardedScreen";
import { FailedScreen } from "./FailedScreen";
import { FinalTranscriptScreen } from "./FinalTranscriptScreen";
import { FinishingPanel, LiveSessionView, RecordingBar } from "./LiveSessionView";
import { transcriptText } from "./TranscriptList";

const en = interfaceTexts.en;
const wrap = (node: ReactNode) => render(<InPage>{node}</InPage>);
const speech = (startMs: number, text: string, channel: TranscriptRow["channel"] = "self"): TranscriptRow => ({
  startMs,
  endMs: startMs + 1000,
  channel,
  text,
  kind: "speech",
  reason: null,
});
const gap = (startMs: number, endMs: number, reason: TranscriptRow["reason"] | "other"): TranscriptRow => ({
  startMs,
  endMs,
  channel: "mixed",
  text: "",
  kind: "gap",
  reason: reason as TranscriptRow["reason"],
});

afterEach(() => vi.useRealTimers());

describe("transcript rows", () => {
  it("renders text as text, badges by channel and explains gaps by reason", () => {
    wrap(
      <FinalTranscriptScreen
        segments={[
          speech(0, "<b>not bold</b>"),
          speech(65_000, "from the other side", "mixed"),
          gap(120_000, 125_000, "other"),
        ]}
        completeness="complete"
        onNewSession={() => undefined}
      />,
    );
    expect(screen.getByText("<b>not bold</b>")).toBeTruthy();
    expect(document.querySelector("b")).toBeNull();
    expect(screen.getByText("Remote")).toBeTruthy();
    expect(screen.getByTestId("transcript-gap").textContent).toContain("02:00 – 02:05");
    expect(screen.getByTestId("transcript-gap").textContent).toContain(en["transcript.gapBody"]);
  });

  it("copies one line per row in the interface language", () => {
    const t = (k: keyof typeof en) => en[k];
    expect(
      transcriptText(
        [speech(65_000, "Hello"), gap(120_000, 125_000, "sttStalled"), speech(130_000, "Hi", "remote")],
        t,
      ),
    ).toBe(
      `[01:05] You: Hello\n[02:00 – 02:05] Not transcribed: ${en["transcript.gapBodyStalled"]}\n[02:10] Remote: Hi`,
    );
    const de = (k: keyof typeof en) => interfaceTexts.de[k];
    expect(transcriptText([gap(0, 4_500, "sttFailed")], de)).toBe(
      `[00:00 – 00:04] Nicht transkribiert: ${interfaceTexts.de["transcript.gapBodyFailed"]}`,
    );
  });
});

describe("final screen", () => {
  it("copies to the clipboard and reads Copied for 2 s, not extended by a second copy", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    wrap(<FinalTranscriptScreen segments={[speech(0, "x")]} completeness="complete" onNewSession={() => undefined} />);
    const copy = screen.getByTestId("final-copy");
    await act(async () => fireEvent.click(copy));
    expect(writeText).toHaveBeenCalledWith("[00:00] You: x");
    expect(copy.textContent).toBe("Copied");
    await act(async () => vi.advanceTimersByTimeAsync(1500));
    await act(async () => fireEvent.click(copy));
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(copy.textContent).toBe("Copy transcript");
  });

  it("a refused clipboard changes nothing", async () => {
    Object.defineProperty(navigator, "clipboard", {
      value: { writeText: async () => Promise.reject(new Error("denied")) },
      configurable: true,
    });
    wrap(<FinalTranscriptScreen segments={[speech(0, "x")]} completeness="complete" onNewSession={() => undefined} />);
    await act(async () => fireEvent.click(screen.getByTestId("final-copy")));
    expect(screen.getByTestId("final-copy").textContent).toBe("Copy transcript");
  });

  it("with no rows: Copy disabled, the empty text, and the banner above it when unconfirmed; gap hint only with gaps", () => {
    const { unmount } = wrap(
      <FinalTranscriptScreen segments={[]} completeness="unconfirmed" onNewSession={() => undefined} />,
    );
    expect(screen.getByTestId<HTMLButtonElement>("final-copy").disabled).toBe(true);
    expect(screen.getByText(en["final.empty"])).toBeTruthy();
    expect(screen.getByTestId("transcript-incomplete").textContent).toBe(
      en["final.unconfirmedTitle"] + en["final.unconfirmedBody"],
    );
    unmount();
    wrap(
      <FinalTranscriptScreen segments={[gap(0, 1, null)]} completeness="unconfirmed" onNewSession={() => undefined} />,
    );
    expect(screen.getByTestId("transcript-incomplete").textContent).toContain(en["final.incompleteGapHint"]);
  });
});

describe("discarded and failed screens", () => {
  it.each([
    [true, true, null, "discarded.unconfirmedTitle", true],
    [false, true, { transcript: "destroyed", reason: "r" }, "discarded.unconfirmedTitle", true],
    [true, false, null, "discarded.title", false],
    [false, false, null, "discarded.unverifiedTitle", true],
    [false, false, { transcript: "destroyed", reason: null }, "discarded.title", false],
    [false, false, { transcript: "bytesRemain", reason: "  " }, "discarded.residueTitle", true],
    [false, false, { transcript: "notDestroyed", reason: "locked" }, "discarded.notDestroyedTitle", true],
    [false, false, { transcript: "unreported", reason: null }, "discarded.unverifiedTitle", true],
    [false, false, { transcript: "somethingNew", reason: null }, "discarded.unverifiedTitle", true],
  ] as const)("pending %s failed %s outcome %o -> %s", (pending, failed, outcome, title, alarming) => {
    const d = describeObjectionOutcome(pending, failed, outcome);
    expect(d.title).toBe(title);
    expect(d.alarming).toBe(alarming);
  });

  it("shows a reason only when it is not blank, and disables New session while pending", () => {
    const { rerender } = wrap(
      <DiscardedScreen onNewSession={() => undefined} outcome={{ transcript: "bytesRemain", reason: " " }} />,
    );
    expect(screen.getByTestId("discarded-title").textContent).toBe(en["discarded.residueTitle"]);
    expect(screen.queryByTestId("discarded-reason")).toBeNull();
    rerender(
      <InPage>
        <DiscardedScreen onNewSession={() => undefined} pending />
      </InPage>,
    );
    expect(screen.getByTestId<HTMLButtonElement>("discarded-new-session").disabled).toBe(true);
  });

  it.each([
    [{ transcript: "destroyed", reason: null }, false, "polite", ["discarded.title", "discarded.body"]],
    [
      { transcript: "bytesRemain", reason: "wal busy" },
      false,
      "urgent",
      ["discarded.residueTitle", "discarded.residue"],
    ],
    [
      { transcript: "notDestroyed", reason: "locked" },
      false,
      "urgent",
      ["discarded.notDestroyedTitle", "discarded.notDestroyed"],
    ],
    [
      { transcript: "unreported", reason: null },
      false,
      "urgent",
      ["discarded.unverifiedTitle", "discarded.unverified"],
    ],
    [null, true, "urgent", ["discarded.unconfirmedTitle", "discarded.unconfirmed"]],
  ] as const)("the pending outcome turning into %o (failed %s) is spoken %s", (outcome, failed, region, keys) => {
    const { rerender } = render(
      <InPage>
        <DiscardedScreen onNewSession={() => undefined} pending />
      </InPage>,
    );
    const spoken = watchSpoken();
    // What the screen says as it opens is read from its focused heading.
    expect(spoken()).toEqual({ polite: [], urgent: [] });
    rerender(
      <InPage>
        <DiscardedScreen onNewSession={() => undefined} failed={failed} outcome={outcome} />
      </InPage>,
    );
    const reason = outcome?.reason ? [`${en["persistence.reasonLabel"]} ${outcome.reason}`] : [];
    expect(spoken()).toEqual({
      polite: region === "polite" ? [...keys.map((k) => en[k]), ...reason] : [],
      urgent: region === "urgent" ? [...keys.map((k) => en[k]), ...reason] : [],
    });
  });

  it("the failed screen without a message shows only the title, the generic text and Back", () => {
    wrap(<FailedScreen message={null} onBack={() => undefined} />);
    expect(screen.getByTestId("failed-screen").textContent).toBe(
      en["failed.title"] + en["failed.generic"] + en["failed.back"],
    );
  });
});

describe("live view", () => {
  function scrollBox(box: HTMLElement, scrollHeight: number, clientHeight: number) {
    Object.defineProperty(box, "scrollHeight", { value: scrollHeight, configurable: true });
    Object.defineProperty(box, "clientHeight", { value: clientHeight, configurable: true });
  }
  const view = (segments: TranscriptRow[], stopping = false, onStop = () => undefined) => (
    <InPage>
      <LiveSessionView
        segments={segments}
        micActive
        systemActive={false}
        stopping={stopping}
        onStop={onStop}
        onObjectConfirmed={() => undefined}
      />
    </InPage>
  );

  it.each([
    [47, true],
    [48, false],
  ])("a reader %d px above the bottom is carried along: %s", (distance, follows) => {
    const { rerender } = render(view([speech(0, "a")]));
    const box = screen.getByTestId("live-transcript");
    scrollBox(box, 1000, 200);
    box.scrollTop = 800 - distance;
    fireEvent.scroll(box);
    scrollBox(box, 1200, 200);
    rerender(view([speech(0, "a"), speech(1000, "b")]));
    expect(box.scrollTop).toBe(follows ? 1200 : 800 - distance);
  });

  it("speaks a gap row as it arrives, and no ordinary row", () => {
    // The rows as the root hands them: each the same object as it grows.
    const rows = [speech(0, "a"), gap(120_000, 125_000, "sttStalled"), speech(126_000, "b")];
    const { rerender } = render(view([]));
    const spoken = watchSpoken();
    rerender(view(rows.slice(0, 1)));
    expect(spoken()).toEqual({ polite: [], urgent: [] });
    rerender(view(rows.slice(0, 2)));
    rerender(view(rows));
    expect(spoken()).toEqual({
      polite: [`${en["transcript.gapBadge"]} 02:00 – 02:05`, en["transcript.gapBodyStalled"]],
      urgent: [],
    });
  });

  it("speaks a gap row that arrives while the objection dialog is open inside the dialog, and only there", () => {
    const { rerender } = render(view([speech(0, "a")]));
    const page = watchSpoken();
    fireEvent.click(screen.getByTestId("live-object"));
    const dialog = watchSpoken({ of: "dialog" });
    rerender(view([speech(0, "a"), gap(120_000, 125_000, "sttStalled")]));
    expect(dialog().polite).toEqual([`${en["transcript.gapBadge"]} 02:00 – 02:05`, en["transcript.gapBodyStalled"]]);
    fireEvent.click(screen.getByText(en["object.cancel"]));
    expect(page()).toEqual({ polite: [], urgent: [] });
  });

  it("while Stop waits it keeps focus and does nothing; Object stays enabled", () => {
    const onStop = vi.fn();
    const { rerender } = render(view([], false, onStop));
    const stop = screen.getByTestId<HTMLButtonElement>("live-stop");
    stop.focus();
    rerender(view([], true, onStop));
    expect(stop.getAttribute("aria-disabled")).toBe("true");
    expect(document.activeElement).toBe(stop);
    fireEvent.click(stop);
    expect(onStop).not.toHaveBeenCalled();
    expect(screen.getByTestId<HTMLButtonElement>("live-object").disabled).toBe(false);
  });

  it("the recording bar counts from the start once a second, and never below zero", async () => {
    vi.useFakeTimers();
    let now = 999;
    wrap(<RecordingBar startedAtMs={1000} now={() => now} />);
    expect(screen.getByTestId("recording-elapsed").textContent).toBe("0:00");
    now = 1000 + 3_600_000;
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(screen.getByTestId("recording-elapsed").textContent).toBe("1:00:00");
  });

  it("the recording bar's live region says that it records; the clock is a timer outside it", () => {
    wrap(<RecordingBar startedAtMs={1000} now={() => 61_000} />);
    expect(within(screen.getByTestId("recording-bar")).getByRole("status").textContent).toBe(en["live.recording"]);
    const clock = screen.getByRole("timer");
    expect(clock.textContent).toBe("1:00");
    expect(clock.closest('[role="status"], [aria-live="polite"], [aria-live="assertive"]')).toBeNull();
  });
});

describe("finishing view", () => {
  const p = (
    pendingAudioMs: number,
    pendingWindows: number,
    etaMs: number | null,
    converging = true,
  ): DrainProgressEvent => ({
    sessionId: "s",
    pendingAudioMs,
    pendingWindows,
    etaMs,
    converging,
  });
  it.each([
    [null, en["finishing.measuring"], en["finishing.etaUnknown"]],
    [p(0, 2, 5000), en["finishing.uncounted"], en["finishing.etaUncounted"]],
    [p(90_000, 1, null), `1 min1 ${en["finishing.windowsOne"]}`, en["finishing.etaUnknown"]],
    [p(90_000, 3, 0), `1 min3 ${en["finishing.windows"]}`, "< 1 min"],
    [p(90_000, 0, 120_000, false), "1 min", `2 min${en["finishing.etaNotShrinking"]}`],
  ])("%o", (progress, remaining, eta) => {
    wrap(<FinishingPanel progress={progress} onObjectConfirmed={() => undefined} />);
    expect(screen.getByTestId("finishing-remaining").textContent).toBe(en["finishing.remainingLabel"] + remaining);
    expect(screen.getByTestId("finishing-eta").textContent).toBe(en["finishing.etaLabel"] + eta);
  });

  it("speaks its progress coarsely: the first reading, each quarter first worked off, the first uncountable one", async () => {
    const remaining = (text: string) => `${en["finishing.remainingLabel"]}: ${text}`;
    const wait = (text: string) => `${en["finishing.etaLabel"]}: ${text}`;
    const steps: [DrainProgressEvent | null, string[] | null][] = [
      [null, null],
      [p(400_000, 9, 300_000), [remaining("6 min"), wait("5 min")]],
      [p(390_000, 9, null), null],
      [p(300_000, 7, null), [remaining("5 min")]],
      [p(350_000, 8, null, false), null],
      [p(290_000, 7, null), null],
      [p(90_000, 2, 60_000), [remaining("1 min"), wait("1 min")]],
      [p(0, 1, null), [en["finishing.uncounted"]]],
      [p(80_000, 1, null), null],
      [p(0, 1, null), null],
      [p(30_000, 1, 0), null],
    ];
    const panel = (progress: DrainProgressEvent | null) => (
      <InPage>
        <FinishingPanel progress={progress} onObjectConfirmed={() => undefined} />
      </InPage>
    );
    const { rerender } = render(panel(null));
    const spoken = watchSpoken();
    let last: string[] = [];
    for (const [progress, said] of steps) {
      rerender(panel(progress));
      await drawFrame();
      last = said ?? last;
      expect(spoken(), JSON.stringify(progress)).toEqual({ polite: last, urgent: [] });
    }
  });

  it("confirms an objection in its own dialog", () => {
    const onObject = vi.fn();
    wrap(<FinishingPanel progress={null} onObjectConfirmed={onObject} />);
    fireEvent.click(screen.getByTestId("finishing-object"));
    expect(screen.getByRole("alertdialog", { name: en["object.title"] })).toBeTruthy();
    fireEvent.click(screen.getByTestId("finishing-object-cancel"));
    expect(onObject).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("finishing-object"));
    fireEvent.click(screen.getByTestId("finishing-object-confirm"));
    expect(onObject).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("probe readings", () => {
  const t = (k: keyof typeof en) => en[k];
  it.each([
    [{ reason: "cores", physical: 8, performance: 4 }, "8 (4×)"],
    [{ reason: "cores", physical: 8, performance: 8 }, "8"],
    [{ reason: "cores", physical: 8, performance: null }, "8"],
    [{ reason: "memory", bytes: 8 * 1024 ** 3 }, "8.0 GB"],
  ])("%o reads %s", (reason, value) => {
    expect(reasonLine(reason)).toMatchObject({ kind: "row", value });
  });

  it("lags and upload speeds", () => {
    expect(lagValue(0, t)).toBe("finished right away");
    expect(lagValue(90, t)).toBe("still working 1 min");
    expect(lagValue(null, t)).toBe("never finishes");
    expect(uploadSpeedText(null)).toBeNull();
    expect(uploadSpeedText({ bytes: 1_000_000, elapsedMs: 0 })).toBeNull();
    expect(uploadSpeedText({ bytes: 1_250_000, elapsedMs: 1000 })).toBe("10 Mbit/s");
    expect(uploadSpeedText({ bytes: 125_000, elapsedMs: 1000 })).toBe("1.0 Mbit/s");
  });
});
