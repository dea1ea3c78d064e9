// The page driven through every screen and dialog by the scripted shell,
// with a look at each step: the walk the accessibility and layout tests share.
import { DESKTOP_ANSWERS, SESSION, segment, sessionState, shellOf } from "./fixtures.mjs";

const ROWS = [
  segment(1200, 3200, "self", "Guten Morgen"),
  segment(4000, 6000, "remote", "Hallo zusammen"),
  segment(6000, 8000, "mixed", "", "gap", "sttStalled"),
];

export const ANSWERS = {
  ...DESKTOP_ANSWERS,
  rara_probe_state: {
    phase: { phase: "done" },
    verdict: {
      modelId: "tiny",
      bucket: { suggestedModel: "base", fasterAlternative: "tiny", reasons: [] },
      conditions: { conditions: "under_load", waitedMs: 30000, why: [{ loud: "cpu", busy: 0.8 }] },
      projectionMedian: { outcome: "keepsUp", meetings: [{ meetingSeconds: 1800, lagSeconds: 4 }] },
      projectionWorst: null,
      passes: { timedPasses: 3 },
      isUpperBound: false,
      speechRatioIsEstimated: false,
      network: { network: "offline" },
    },
  },
  rara_list_meetings: [
    { id: "m1", startedAtMs: 1765000000000, endedAtMs: 1765000125000, segmentCount: 3, complete: false },
  ],
  rara_load_transcript: ROWS.map((row, i) => ({ ...row, seq: i + 1 })),
  rara_start_session: {
    sessionId: SESSION,
    micActive: true,
    systemActive: false,
    persistenceAvailable: true,
    persistenceError: null,
  },
  rara_object_session: { transcript: "destroyed", reason: null },
};

const openDialog = (page) => page.locator("dialog[open]").last();

export async function walkEveryScreen(page, visit) {
  const { emit, settle, requestClose } = shellOf(page);

  await page.getByTestId("probe-load-badge").first().waitFor();
  await visit("setup");
  await page.getByTestId("model-row-base").click();
  await page.getByTestId("setup-download").waitFor();
  await visit("setup, model to download");
  await page.getByTestId("model-row-tiny").click();

  await page.getByTestId("past-meeting-row").click();
  await page.getByTestId("transcript-gap").waitFor();
  await visit("saved meeting", { bestPractice: true });
  await page.getByTestId("past-delete").click();
  await visit("delete dialog", { dialog: true });
  await page.getByTestId("past-delete-cancel").click();
  await page.getByTestId("past-back").click();

  await page.getByTestId("setup-start").click();
  await page.getByTestId("announce-screen").waitFor();
  await visit("announcement", { dialog: true });
  await page.getByTestId("consent-acknowledge").click();
  await page.getByTestId("recording-bar").waitFor();
  for (const row of ROWS) await emit("rara://transcript-segment", row);
  await page.getByTestId("transcript-gap").waitFor();
  await visit("live", { bestPractice: true });

  await page.getByTestId("live-object").click();
  await visit("objection dialog, live", { dialog: true });
  await openDialog(page).getByRole("button").last().click();
  await requestClose();
  await page.getByTestId("quit-guard").waitFor();
  await visit("quit guard", { dialog: true });
  await page.getByTestId("quit-cancel").click();

  await page.getByTestId("live-stop").click();
  await emit("rara://session-state", sessionState("finishing"));
  await emit("rara://drain-progress", {
    sessionId: SESSION,
    pendingWindows: 2,
    pendingAudioMs: 125000,
    etaMs: 40000,
    converging: false,
  });
  await page.getByTestId("finishing-panel").waitFor();
  await visit("finishing", { bestPractice: true });
  await page.getByTestId("finishing-object").click();
  await visit("objection dialog, finishing", { dialog: true });
  await page.getByTestId("finishing-object-cancel").click();

  await emit("rara://session-state", sessionState("stopped"));
  await settle("rara_stop_session", { segments: ROWS, complete: false });
  await page.getByTestId("final-screen").waitFor();
  await visit("final");

  await page.getByTestId("final-new-session").click();
  await page.getByTestId("setup-start").click();
  await page.getByTestId("consent-acknowledge").click();
  await page.getByTestId("live-object").click();
  await openDialog(page).getByRole("button").first().click();
  await page.getByTestId("discarded-screen").waitFor();
  await page.waitForFunction(() => !document.querySelector('[data-testid="discarded-new-session"]').disabled);
  await visit("discarded");

  await page.getByTestId("discarded-new-session").click();
  await page.evaluate(() => (window.__answers.rara_start_session = { error: "no microphone could be opened" }));
  await page.getByTestId("setup-start").click();
  await page.getByTestId("consent-acknowledge").click();
  await page.getByTestId("failed-message").waitFor();
  await visit("failed");
}
