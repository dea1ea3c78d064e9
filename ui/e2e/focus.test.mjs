// Keyboard focus by keyboard alone, in both languages and both themes: every
// press whose control turns busy or gives way leaves focus on something
// meaningful (the busy control, what replaced it, the next screen's heading),
// never on the page body; and the recording bar's live region stays still
// while only its clock runs.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DESKTOP_ANSWERS, SESSION, segment, sessionState, shellOf, startBrowser } from "./fixtures.mjs";

const MEETING = { id: "m1", startedAtMs: 1765000000000, endedAtMs: 1765000125000, segmentCount: 1, complete: true };
const downloaded = DESKTOP_ANSWERS.rara_list_models.map((m) => ({
  ...m,
  status: "downloaded",
  remainingDownloadMb: 0,
}));

// Commands left without an answer wait until the test settles them, so each
// step can be looked at while its call is under way.
const ANSWERS = {
  ...DESKTOP_ANSWERS,
  rara_list_models: { error: "store unavailable" },
  rara_list_meetings: { error: "database is locked" },
  rara_load_transcript: [{ ...segment(1000, 3000, "self", "Guten Morgen"), seq: 1 }],
};

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

const describeFocus = () => {
  const at = document.activeElement;
  if (!at || at === document.body) return "the page body";
  const id = at.getAttribute("data-testid");
  return `${at.tagName.toLowerCase()}${id ? `[data-testid=${id}]` : ""} "${at.textContent.slice(0, 40)}"`;
};

// Waits until focus is on the element `selector` finds, and fails with where
// it is instead.
async function focusSettlesOn(page, selector, step) {
  try {
    await page.waitForFunction((s) => document.activeElement === document.querySelector(s), selector, {
      timeout: 20000,
    });
  } catch {
    assert.fail(`${step}: focus is on ${await page.evaluate(describeFocus)}, not on ${selector}`);
  }
}

const byTestId = (id) => `[data-testid="${id}"]`;

async function press(page, testId) {
  await page.locator(byTestId(testId)).focus();
  await page.keyboard.press("Enter");
}

// Records every change inside the recording bar's live region and every tick
// of its clock, from now on.
async function watchRecordingBar(page) {
  await page.evaluate(() => {
    const bar = document.querySelector('[data-testid="recording-bar"]');
    const live = bar.querySelector('[aria-live="polite"], [aria-live="assertive"], [role="status"], [role="alert"]');
    const clock = bar.querySelector('[data-testid="recording-elapsed"]');
    window.__bar = { liveText: live.textContent, liveChanges: 0, ticks: 0, clockInLive: live.contains(clock) };
    new MutationObserver((m) => (window.__bar.liveChanges += m.length)).observe(live, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
    });
    new MutationObserver(() => window.__bar.ticks++).observe(clock, {
      subtree: true,
      childList: true,
      characterData: true,
    });
  });
}

async function walkEveryPress(page) {
  const { emit, settleOnceCalled } = shellOf(page);
  const unanswered = (...commands) => page.evaluate((cs) => cs.forEach((c) => delete window.__answers[c]), commands);

  // The setup form's Retry: the loading box, then Retry again, then the
  // chosen model.
  await page.locator(byTestId("setup-retry")).waitFor();
  await unanswered("rara_list_models");
  await press(page, "setup-retry");
  await focusSettlesOn(page, byTestId("setup-models-empty"), "setup Retry pressed");
  await settleOnceCalled("rara_list_models", "store unavailable", true);
  await focusSettlesOn(page, byTestId("setup-retry"), "setup Retry failed again");
  await press(page, "setup-retry");
  await settleOnceCalled("rara_list_models", DESKTOP_ANSWERS.rara_list_models);
  await focusSettlesOn(page, byTestId("model-row-tiny"), "setup Retry answered");

  // Download: the progress bar, then Download again with its failure, then
  // the model's row.
  await page.keyboard.press("ArrowDown");
  await press(page, "setup-download");
  await focusSettlesOn(page, byTestId("download-progress-base"), "Download pressed");
  await settleOnceCalled("rara_download_model", "network unreachable", true);
  await focusSettlesOn(page, byTestId("setup-download"), "Download failed");
  await press(page, "setup-download");
  await focusSettlesOn(page, byTestId("download-progress-base"), "Download pressed again");
  await settleOnceCalled("rara_download_model", null);
  await settleOnceCalled("rara_list_models", downloaded);
  await focusSettlesOn(page, byTestId("model-row-base"), "Download done");

  // The saved meetings' Retry: the loading line, then Retry again, then the
  // first meeting.
  await unanswered("rara_list_meetings");
  await press(page, "past-meetings-retry");
  await focusSettlesOn(page, byTestId("past-meetings-loading"), "meetings Retry pressed");
  await settleOnceCalled("rara_list_meetings", "database is locked", true);
  await focusSettlesOn(page, byTestId("past-meetings-retry"), "meetings Retry failed again");
  await press(page, "past-meetings-retry");
  await settleOnceCalled("rara_list_meetings", [MEETING]);
  await focusSettlesOn(page, byTestId("past-meeting-row"), "meetings Retry answered");

  // Deleting: the dialog gives focus back to Delete, busy while the purge
  // runs and itself again after a failure; a deletion that went through
  // leaves focus on the list's heading.
  await page.keyboard.press("Enter");
  await page.getByText("Guten Morgen").waitFor();
  for (const outcome of ["failed", "done"]) {
    await press(page, "past-delete");
    await focusSettlesOn(page, byTestId("past-delete-cancel"), "delete dialog opened");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await focusSettlesOn(page, `${byTestId("past-delete")}[aria-disabled="true"]`, "delete confirmed");
    if (outcome === "failed") {
      await settleOnceCalled("rara_purge_meeting", "database is locked", true);
      await page.locator(byTestId("past-delete-failed")).waitFor();
      await focusSettlesOn(page, `${byTestId("past-delete")}:not([aria-disabled="true"])`, "delete failed");
    } else {
      await settleOnceCalled("rara_purge_meeting", { existed: true, bytesDestroyed: true, residueReason: null });
      await focusSettlesOn(page, `${byTestId("past-meetings")} h2`, "delete done");
      await settleOnceCalled("rara_list_meetings", []);
      await page.locator(byTestId("past-meetings-empty")).waitFor();
      await focusSettlesOn(page, `${byTestId("past-meetings")} h2`, "list reloaded after the deletion");
    }
  }

  // Acknowledge stays focused while the start is under way; the live view
  // then takes focus.
  await press(page, "setup-start");
  await focusSettlesOn(page, "#announce-title", "announcement opened");
  await press(page, "consent-acknowledge");
  await focusSettlesOn(page, `${byTestId("consent-acknowledge")}[aria-disabled="true"]`, "Acknowledge pressed");
  await settleOnceCalled("rara_start_session", {
    sessionId: SESSION,
    micActive: true,
    systemActive: true,
    persistenceAvailable: true,
    persistenceError: null,
  });
  await focusSettlesOn(page, byTestId("live-transcript"), "session started");

  // Only the clock runs: the live region does not change.
  await watchRecordingBar(page);
  await page.waitForFunction(() => window.__bar.ticks >= 2);
  const bar = await page.evaluate(() => window.__bar);
  assert.equal(bar.clockInLive, false, "the clock is inside the live region");
  assert.equal(bar.liveChanges, 0, "the live region changed while only the clock ran");
  assert.equal(await page.locator('[data-testid="recording-bar"] [role="status"]').textContent(), bar.liveText);
  assert.doesNotMatch(bar.liveText, /\d/);

  // Stop stays focused while in flight and after a refusal; the finishing
  // view, then the final one, take focus.
  await press(page, "live-stop");
  await focusSettlesOn(page, `${byTestId("live-stop")}[aria-disabled="true"]`, "Stop pressed");
  await settleOnceCalled("rara_stop_session", "the session is already finishing — wait for it to end", true);
  await focusSettlesOn(page, `${byTestId("live-stop")}:not([aria-disabled="true"])`, "Stop refused");
  await press(page, "live-stop");
  await focusSettlesOn(page, `${byTestId("live-stop")}[aria-disabled="true"]`, "Stop pressed again");
  await emit("rara://session-state", sessionState("finishing"));
  await focusSettlesOn(page, `${byTestId("finishing-panel")} [data-screen-heading]`, "finishing");
  await settleOnceCalled("rara_stop_session", { segments: [segment(1000, 3000, "self", "Hallo")], complete: true });
  await focusSettlesOn(page, `${byTestId("final-screen")} [data-screen-heading]`, "stop answered");
}

describe("keyboard focus", () => {
  for (const locale of ["en-US", "de-DE"]) {
    for (const colorScheme of ["light", "dark"]) {
      it(`never falls to the page body after a press, in ${locale}, ${colorScheme}; the live region ignores the clock`, async () => {
        const { page, context } = await harness.openPage({ locale, colorScheme, answers: ANSWERS });
        await walkEveryPress(page);
        await context.close();
      });
    }
  }
});
