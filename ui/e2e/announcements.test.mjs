// What a screen-reader user hears, in both languages and both themes: every
// outcome that arrives while the user is elsewhere lands in one of the
// page's two live regions, which Chromium exposes as polite and assertive
// and which were on the page before the words changed; ordinary transcript
// rows stay silent and finishing progress is said coarsely. Then a saved
// meeting by keyboard: focus lands ahead of Back and Delete, a row's name
// keeps its words apart, and a hand-off never takes focus the user moved.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DESKTOP_ANSWERS, SESSION, segment, shellOf, startBrowser } from "./fixtures.mjs";

const MEETING = { id: "m1", startedAtMs: 1765000000000, endedAtMs: 1765000125000, segmentCount: 3, complete: false };
const STARTED = {
  sessionId: SESSION,
  micActive: true,
  systemActive: false,
  persistenceAvailable: true,
  persistenceError: null,
};

// Commands left without an answer wait until the test settles them.
const ANSWERS = { ...DESKTOP_ANSWERS, rara_load_transcript: [], rara_start_session: STARTED };
delete ANSWERS.rara_list_meetings;

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

const byTestId = (id) => `[data-testid="${id}"]`;

// The accessibility node Chromium builds for the element `selector` finds.
async function axNode(cdp, selector) {
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector });
  const { nodes } = await cdp.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
  return nodes[0];
}

// Takes hold of the two regions as they are now and records every text
// each of them holds from now on.
async function holdRegions(page) {
  await page.evaluate(() => {
    const hold = (testId) => {
      const element = document.querySelector(`[data-testid="${testId}"]`);
      const region = { element, heard: [] };
      new MutationObserver(() => region.heard.push(element.textContent)).observe(element, {
        subtree: true,
        childList: true,
        characterData: true,
      });
      return region;
    };
    window.__regions = { polite: hold("spoken-polite"), urgent: hold("spoken-urgent") };
  });
}

// Waits until the region held before the change, still the page's own,
// says `words`; fails with what it says instead.
async function hears(page, region, words, step) {
  try {
    await page.waitForFunction(
      ([r, w]) => {
        const { element } = window.__regions[r];
        return element === document.querySelector(`[data-testid="spoken-${r}"]`) && element.textContent.includes(w);
      },
      [region, words],
      { timeout: 20000 },
    );
  } catch {
    const said = await page.evaluate((r) => window.__regions[r].element.textContent, region);
    assert.fail(`${step}: the ${region} region says "${said}", not "${words}"`);
  }
}

const textOf = (page, selector) => page.locator(selector).first().textContent();
const heard = (page, region) => page.evaluate((r) => window.__regions[r].heard, region);

async function focusSettlesOn(page, selector, step) {
  try {
    await page.waitForFunction((s) => document.activeElement === document.querySelector(s), selector, {
      timeout: 20000,
    });
  } catch {
    const at = await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80) ?? "nothing");
    assert.fail(`${step}: focus is on ${at}, not on ${selector}`);
  }
}

async function walkEveryOutcome(page, cdp) {
  const { emit, settleOnceCalled } = shellOf(page);

  // Chromium sees the two regions as live regions from the start.
  const polite = await axNode(cdp, byTestId("spoken-polite"));
  const urgent = await axNode(cdp, byTestId("spoken-urgent"));
  const live = (node) => node.properties.find((p) => p.name === "live")?.value.value;
  assert.deepEqual([live(polite), live(urgent)], ["polite", "assertive"]);
  await holdRegions(page);

  // The meeting list fails to load.
  await settleOnceCalled("rara_list_meetings", "database is locked", true);
  await hears(page, "polite", await textOf(page, `${byTestId("past-meetings-error")} p`), "list failed");
  await hears(page, "polite", "database is locked", "list failed, reason");

  // The incomplete meeting's banner comes with its view.
  await page.locator(byTestId("past-meetings-retry")).click();
  await settleOnceCalled("rara_list_meetings", [MEETING]);
  await page.locator(byTestId("past-meeting-row")).click();
  await page.locator(byTestId("past-detail-incomplete")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("past-detail-incomplete")} p`), "incomplete meeting");

  // A deletion that fails is urgent; one that goes through is not.
  await page.evaluate(() => (window.__answers.rara_list_meetings = []));
  await page.locator(byTestId("past-delete")).click();
  await page.locator(byTestId("past-delete-confirm")).click();
  await settleOnceCalled("rara_purge_meeting", "database is locked", true);
  await page.locator(byTestId("past-delete-failed")).waitFor();
  await hears(page, "urgent", await textOf(page, `${byTestId("past-delete-failed")} p`), "deletion failed");
  await page.locator(byTestId("past-delete")).click();
  await page.locator(byTestId("past-delete-confirm")).click();
  await settleOnceCalled("rara_purge_meeting", { existed: true, bytesDestroyed: true, residueReason: null });
  await page.locator(byTestId("past-deleted")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("past-deleted")} p`), "deleted");

  // Live: a speech row says nothing, a gap row is said.
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("recording-bar")).waitFor();
  await emit("rara://transcript-segment", segment(1000, 3000, "self", "Guten Morgen"));
  await emit("rara://transcript-segment", segment(3000, 9000, "mixed", "", "gap", "sttStalled"));
  await page.locator(byTestId("transcript-gap")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("transcript-gap")} p`), "gap row");
  assert.equal((await heard(page, "polite")).filter((text) => text.includes("Guten Morgen")).length, 0);

  // Finishing: the first reading and the next quarter worked off; a reading
  // inside the same quarter says nothing.
  await page.locator(byTestId("live-stop")).click();
  await emit("rara://session-state", { sessionId: SESSION, state: "finishing", micActive: false, systemActive: false });
  const progress = (pendingAudioMs) => ({
    sessionId: SESSION,
    pendingWindows: 3,
    pendingAudioMs,
    etaMs: null,
    converging: true,
  });
  const label = await textOf(page, `${byTestId("finishing-remaining")} p`);
  for (const [pendingAudioMs, minutes] of [
    [400000, "6 min"],
    [390000, null],
    [280000, "4 min"],
  ]) {
    await emit("rara://drain-progress", progress(pendingAudioMs));
    if (minutes) await hears(page, "polite", `${label}: ${minutes}`, `finishing at ${pendingAudioMs} ms`);
  }
  const readings = (await heard(page, "polite")).filter((text) => text.startsWith(label));
  assert.deepEqual([...new Set(readings)], [`${label}: 6 min`, `${label}: 4 min`]);

  // The final transcript is incomplete.
  await settleOnceCalled("rara_stop_session", { segments: [], complete: false });
  await page.locator(byTestId("transcript-incomplete")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("transcript-incomplete")} p`), "final incomplete");

  // An objection whose saved transcript could not be deleted is urgent.
  await page.locator(byTestId("final-new-session")).click();
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("live-object")).click();
  await page.locator("dialog[open] button").first().click();
  await page.locator(byTestId("discarded-screen")).waitFor();
  await settleOnceCalled("rara_object_session", { transcript: "notDestroyed", reason: "database is locked" });
  await page.waitForFunction(() => !document.querySelector('[data-testid="discarded-new-session"]').disabled);
  await hears(page, "urgent", await textOf(page, byTestId("discarded-title")), "objection not destroyed");
}

describe("outcomes are spoken", () => {
  for (const locale of ["en-US", "de-DE"]) {
    for (const colorScheme of ["light", "dark"]) {
      it(`in regions that were there before, urgent only for the alarming ones, in ${locale}, ${colorScheme}`, async () => {
        const { page, context } = await harness.openPage({ locale, colorScheme, answers: ANSWERS });
        const cdp = await context.newCDPSession(page);
        await walkEveryOutcome(page, cdp);
        await context.close();
      });
    }
  }
});

describe("a saved meeting by keyboard", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`opens ahead of Back and Delete, names its row word by word, and leaves focus the user moved, in ${locale}`, async () => {
      const { page, context } = await harness.openPage({ locale, answers: ANSWERS });
      const cdp = await context.newCDPSession(page);
      const { settleOnceCalled } = shellOf(page);

      // Retry hands focus on to the list, unless the user has moved it on
      // before the list came.
      await settleOnceCalled("rara_list_meetings", "database is locked", true);
      await page.locator(byTestId("past-meetings-retry")).focus();
      await page.keyboard.press("Enter");
      await focusSettlesOn(page, byTestId("past-meetings-loading"), "Retry pressed");
      await page.locator(byTestId("about-copy")).focus();
      await settleOnceCalled("rara_list_meetings", [MEETING]);
      await page.locator(byTestId("past-meeting-row")).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-testid")), "about-copy");

      // The row's name keeps the duration and the count apart, without the
      // hidden dot.
      const name = (await axNode(cdp, byTestId("past-meeting-row"))).name.value;
      assert.match(name, /\b2 min 3 \p{L}+/u);
      assert.doesNotMatch(name, /·/);

      // Focus lands on the meeting's view, named by its heading; Back and
      // Delete are the next two Tabs.
      await page.locator(byTestId("past-meeting-row")).focus();
      await page.keyboard.press("Enter");
      await focusSettlesOn(page, byTestId("past-meeting-detail"), "meeting opened");
      const heading = await textOf(page, `${byTestId("past-meeting-detail")} h2`);
      assert.equal((await axNode(cdp, byTestId("past-meeting-detail"))).name.value, heading);
      await page.keyboard.press("Tab");
      await focusSettlesOn(page, byTestId("past-back"), "first Tab");
      await page.keyboard.press("Tab");
      await focusSettlesOn(page, byTestId("past-delete"), "second Tab");
      await context.close();
    });
  }
});
