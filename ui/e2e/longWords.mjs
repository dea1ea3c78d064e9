// Text the user did not write, each holding one long word with nowhere to
// wrap (a web address, a German compound, a path), carried through every
// place that shows such text: transcript rows (live, final, saved), reasons,
// error texts and device names. The walk the reflow test looks at.
import { DESKTOP_ANSWERS, SESSION, segment, shellOf } from "./fixtures.mjs";

export const LONG_WORDS = [
  "https://meet.example.com/j/88492033115?pwd=Q2xvdWRNZWV0aW5nUm9vbTQ1Njc4OTA",
  "Donaudampfschifffahrtsgesellschaftskapitän",
];
const reason = (what) => `${what}: ${LONG_WORDS.join(" ")}`;

const ROWS = LONG_WORDS.map((word, i) =>
  segment(i * 4000, i * 4000 + 3000, i % 2 ? "remote" : "self", `Siehe ${word} bitte`),
);
const MEETING = { startedAtMs: 1765000000000, endedAtMs: 1765000125000, segmentCount: 2, complete: true };

export const ANSWERS = {
  ...DESKTOP_ANSWERS,
  rara_list_devices: LONG_WORDS.map((word) => ({ name: `alsa_input.${word}`, kind: "input" })),
  rara_list_meetings: [
    { ...MEETING, id: "m1" },
    { ...MEETING, id: "m2" },
  ],
  rara_start_session: {
    sessionId: SESSION,
    micActive: true,
    systemActive: true,
    persistenceAvailable: false,
    persistenceError: reason("unable to open database file"),
  },
  rara_object_session: { transcript: "bytesRemain", reason: reason("the log still holds 3 page(s)") },
};
// Left to the walk, which answers each call in turn.
delete ANSWERS.rara_load_transcript;
delete ANSWERS.rara_purge_meeting;

export async function walkLongWords(page, visit) {
  const { emit, settleOnceCalled } = shellOf(page);
  const byTestId = (id) => page.getByTestId(id);

  await byTestId("model-row-tiny").waitFor();
  await page.locator("#mic").click();
  await visit("microphone list");
  await page.locator("#mic-listbox [role=option]").last().click();
  await visit("microphone chosen");

  await byTestId("past-meeting-row").first().click();
  await settleOnceCalled("rara_load_transcript", ROWS);
  await byTestId("past-meeting-detail").getByText(LONG_WORDS[1], { exact: false }).waitFor();
  await visit("saved meeting");
  await byTestId("past-delete").click();
  await byTestId("past-delete-confirm").click();
  await settleOnceCalled("rara_purge_meeting", reason("database is locked"), true);
  await byTestId("past-delete-failed").waitFor();
  await visit("deletion failed");
  await byTestId("past-back").click();
  await byTestId("past-meeting-row").last().click();
  await settleOnceCalled("rara_load_transcript", reason("file is not a database"), true);
  await byTestId("past-transcript-error").waitFor();
  await visit("saved transcript unreadable");
  await byTestId("past-back").click();

  await byTestId("setup-start").click();
  await byTestId("consent-acknowledge").click();
  await byTestId("persistence-warning").waitFor();
  for (const row of ROWS) await emit("rara://transcript-segment", row);
  await byTestId("live-transcript").getByText(LONG_WORDS[1], { exact: false }).waitFor();
  await visit("live");
  await byTestId("live-stop").click();
  await settleOnceCalled("rara_stop_session", { segments: ROWS, complete: true });
  await byTestId("final-screen").waitFor();
  await visit("final");

  await byTestId("final-new-session").click();
  await byTestId("setup-start").click();
  await byTestId("consent-acknowledge").click();
  await byTestId("live-object").click();
  await page.locator("dialog[open] button").first().click();
  await byTestId("discarded-reason").waitFor();
  await visit("discarded with residue");

  await byTestId("discarded-new-session").click();
  await page.evaluate(
    (error) => (window.__answers.rara_start_session = { error }),
    reason("no microphone could be opened"),
  );
  await byTestId("setup-start").click();
  await byTestId("consent-acknowledge").click();
  await byTestId("failed-message").waitFor();
  await visit("start refused");
}
