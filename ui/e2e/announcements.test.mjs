// What a screen-reader user hears, in both languages and both themes: every
// outcome that arrives while the user is elsewhere lands in one of the
// page's two live regions, which Chromium exposes as polite and assertive
// and which were on the page before the words changed; ordinary transcript
// rows stay silent and finishing progress is said coarsely. While a modal
// dialog is open, news lands in the dialog's own regions, which the
// accessibility tree still exposes, and is not said again after it closes.
// Then a saved meeting by keyboard: focus lands ahead of Back and Delete, a
// row's name keeps its words apart, and a hand-off never takes focus the
// user moved.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ANSWERS as EVERY_SCREEN } from "./everyScreen.mjs";
import { DESKTOP_ANSWERS, SESSION, segment, sessionState, shellOf, startBrowser } from "./fixtures.mjs";

const MEETING = { id: "m1", startedAtMs: 1765000000000, endedAtMs: 1765000125000, segmentCount: 3, complete: false };
const STARTED = {
  sessionId: SESSION,
  micActive: true,
  systemActive: false,
  persistenceAvailable: true,
  persistenceError: null,
};

const UNSAVED = { ...STARTED, persistenceAvailable: false, persistenceError: "unable to open database file" };
// The walk's verdict, now for the model a download has just brought.
const VERDICT = { ...EVERY_SCREEN.rara_probe_state.verdict, modelId: "base", measuredAtMs: 1765000000000 };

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

// A region by name: "polite" and "urgent" are the page's own, "dialog-polite"
// and "dialog-urgent" those of the open dialog. With dialogs stacked, the
// name starts with the selector of the dialog meant: "<selector> dialog-polite".
const selectorOf = (region) => {
  const at = region.lastIndexOf(" ");
  const own = byTestId(region.slice(at + 1).replace(/^(dialog-)?/, "$1spoken-"));
  return at < 0 ? own : `${region.slice(0, at)} ${own}`;
};

// Takes hold of the regions as they are now and records every text each of
// them holds from now on.
async function holdRegions(page, regions = ["polite", "urgent"]) {
  await page.evaluate(
    (named) => {
      window.__regions ??= {};
      for (const [name, selector] of named) {
        const element = document.querySelector(selector);
        const region = { element, selector, heard: [] };
        new MutationObserver(() => region.heard.push(element.textContent)).observe(element, {
          subtree: true,
          childList: true,
          characterData: true,
        });
        window.__regions[name] = region;
      }
    },
    regions.map((r) => [r, selectorOf(r)]),
  );
}

// Waits until the region held before the change, still the page's own,
// says `words`; fails with what it says instead.
async function hears(page, region, words, step) {
  try {
    await page.waitForFunction(
      ([r, w]) => {
        const { element, selector } = window.__regions[r];
        return element === document.querySelector(selector) && element.textContent.includes(w);
      },
      [region, words],
      { timeout: 20000 },
    );
  } catch {
    const said = await page.evaluate((r) => window.__regions[r].element.textContent, region);
    assert.fail(`${step}: the ${region} region says "${said}", not "${words}"`);
  }
}

// What a screen reader can reach of a region: Chromium's accessibility node
// for it (ignored while a modal dialog hides it), its politeness, and the
// text below it.
async function inTree(cdp, region) {
  const { root } = await cdp.send("DOM.getDocument", { depth: 0 });
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: selectorOf(region) });
  const { node } = await cdp.send("DOM.describeNode", { nodeId });
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const found = nodes.find((n) => n.backendDOMNodeId === node.backendNodeId);
  const text = [];
  // Plain containers are ignored nodes whose text still counts.
  const walk = (n) => {
    if (!n.ignored && n.role?.value === "StaticText") text.push(n.name.value);
    for (const id of n.childIds ?? []) if (byId.has(id)) walk(byId.get(id));
  };
  if (found) walk(found);
  return {
    ignored: !found || found.ignored,
    live: found?.properties?.find((p) => p.name === "live")?.value.value,
    text: text.join(" "),
  };
}

// Waits until the accessibility tree has the region exposed and saying
// `words`; fails with what the tree holds instead.
async function treeSays(cdp, region, words, step) {
  let seen = null;
  for (let tries = 0; tries < 400; tries++) {
    seen = await inTree(cdp, region);
    if (!seen.ignored && seen.text.includes(words)) return seen;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(
    `${step}: in the accessibility tree the ${region} region is ${JSON.stringify(seen)}, not saying "${words}"`,
  );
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

  // The incomplete meeting's banner comes with its view, and so does the
  // failure to read its transcript.
  await page.locator(byTestId("past-meetings-retry")).click();
  await settleOnceCalled("rara_list_meetings", [MEETING]);
  await page.evaluate(() => (window.__answers.rara_load_transcript = { error: "file is not a database" }));
  await page.locator(byTestId("past-meeting-row")).click();
  await page.locator(byTestId("past-detail-incomplete")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("past-detail-incomplete")} p`), "incomplete meeting");
  await hears(page, "polite", await textOf(page, byTestId("past-transcript-error")), "transcript unreadable");
  await hears(page, "polite", "file is not a database", "transcript unreadable, reason");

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
  await emit("rara://session-state", sessionState("finishing"));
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
  // Readings said within one frame join into one text.
  const readings = (await heard(page, "polite")).flatMap((text) => text.split(`${label}: `).slice(1));
  assert.deepEqual([...new Set(readings)], ["6 min", "4 min"]);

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

// Behind an open modal the page's regions are out of the tree; what comes
// meanwhile is said in the dialog's own, which the reader can reach, and not
// again in the page's when the dialog closes.
async function walkNewsDuringDialogs(page, cdp) {
  const { emit, settle, settleOnceCalled, requestClose } = shellOf(page);
  await holdRegions(page);
  const dialogOpens = async (opener) => {
    await page.locator(byTestId(opener)).click();
    await page.locator("dialog[open]").waitFor();
    await holdRegions(page, ["dialog-polite", "dialog-urgent"]);
    assert.equal((await inTree(cdp, "polite")).ignored, true, "the page's region behind the dialog");
  };
  // The safe choice, which takes focus when a dialog opens.
  const closes = async () => {
    await page.locator("dialog[open] [data-autofocus]").click();
    await page.locator("dialog[open]").waitFor({ state: "detached" });
  };

  // A deletion settles while another meeting's deletion dialog is open.
  await page.locator(byTestId("past-meeting-row")).first().click();
  await page.locator(byTestId("past-delete")).click();
  await page.locator(byTestId("past-delete-confirm")).click();
  await page.waitForFunction(() => window.__waiting("rara_purge_meeting") > 0);
  await page.locator(byTestId("past-back")).click();
  await page.locator(byTestId("past-meeting-row")).last().click();
  await page.locator(byTestId("past-meeting-detail")).waitFor();
  await dialogOpens("past-delete");
  await settle("rara_purge_meeting", "database is locked", true);
  await page.locator(byTestId("past-delete-failed")).waitFor();
  const failed = await textOf(page, `${byTestId("past-delete-failed")} p`);
  await hears(page, "dialog-urgent", failed, "deletion failed during a dialog");
  assert.equal((await treeSays(cdp, "dialog-urgent", failed, "deletion failed during a dialog")).live, "assertive");
  await closes();

  // A gap row arrives while the objection dialog is open.
  await page.locator(byTestId("past-back")).click();
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("recording-bar")).waitFor();
  await dialogOpens("live-object");
  await emit("rara://transcript-segment", segment(3000, 9000, "mixed", "", "gap", "sttStalled"));
  await page.locator(byTestId("transcript-gap")).waitFor({ state: "attached" });
  const gap = await textOf(page, `${byTestId("transcript-gap")} p`);
  await hears(page, "dialog-polite", gap, "gap row during a dialog");
  assert.equal((await treeSays(cdp, "dialog-polite", gap, "gap row during a dialog")).live, "polite");
  await closes();

  // Finishing progress while the quit guard is open.
  await page.locator(byTestId("live-stop")).click();
  await emit("rara://session-state", sessionState("finishing"));
  await page.locator(byTestId("finishing-panel")).waitFor();
  await requestClose();
  await page.locator(byTestId("quit-guard")).waitFor();
  await holdRegions(page, ["dialog-polite", "dialog-urgent"]);
  const progress = { sessionId: SESSION, pendingWindows: 3, pendingAudioMs: 400000, etaMs: null, converging: true };
  await emit("rara://drain-progress", progress);
  const reading = `${await textOf(page, `${byTestId("finishing-remaining")} p`)}: 6 min`;
  await hears(page, "dialog-polite", reading, "finishing progress during the quit guard");
  await treeSays(cdp, "dialog-polite", reading, "finishing progress during the quit guard");
  await closes();

  // Nothing of it went to the page's regions, then or after.
  await settleOnceCalled("rara_stop_session", { segments: [], complete: true });
  await page.locator(byTestId("final-screen")).waitFor();
  assert.deepEqual([await heard(page, "polite"), await heard(page, "urgent")], [[], []]);
}

// The outcomes of the setup screen and of a session's start, said from the
// page's regions; where focus lands tells it, nothing is said besides.
async function walkSetupOutcomes(page) {
  const { emit, settleOnceCalled } = shellOf(page);
  const answer = (more) => page.evaluate((a) => Object.assign(window.__answers, a), more);
  const models = DESKTOP_ANSWERS.rara_list_models;
  await holdRegions(page);

  // Devices or models fail to load, and do on Retry.
  await settleOnceCalled("rara_list_models", "store unavailable", true);
  await page.locator(byTestId("setup-load-failed")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("setup-load-failed")} p`), "load failed");
  await answer({ rara_list_models: models, rara_list_devices: DESKTOP_ANSWERS.rara_list_devices });
  await page.locator(byTestId("setup-retry")).click();
  await page.locator(byTestId("model-row-base")).waitFor();

  // A download that fails while focus is elsewhere is said; one whose row
  // takes focus is told by the row.
  await page.locator(byTestId("model-row-base")).click();
  await page.locator(byTestId("setup-download")).click();
  await page.locator(byTestId("about-copy")).focus();
  await settleOnceCalled("rara_download_model", "download failed with HTTP status 503", true);
  await page.locator(byTestId("setup-download-failed")).waitFor();
  await hears(page, "polite", `base: ${await textOf(page, byTestId("setup-download-failed"))}`, "download failed");
  const saidBefore = (await heard(page, "polite")).length;
  await page.locator(byTestId("setup-download")).focus();
  await page.keyboard.press("Enter");
  await answer({ rara_list_models: models.map((m) => ({ ...m, status: "downloaded", remainingDownloadMb: 0 })) });
  await settleOnceCalled("rara_download_model", null);
  await focusSettlesOn(page, byTestId("model-row-base"), "download finished");
  assert.equal((await heard(page, "polite")).length, saidBefore);

  // A probe run ends with its suggestion, another does not finish.
  await emit("rara://probe-progress", { phase: "measuring", pass: 1, of: 4 });
  await answer({ rara_probe_state: { phase: { phase: "done" }, verdict: VERDICT } });
  await emit("rara://probe-progress", { phase: "done" });
  await page.locator(byTestId("probe-suggested-model")).waitFor();
  const suggestion = await textOf(page, `${byTestId("probe-suggestion")} span`);
  await hears(page, "polite", `${suggestion}: base`, "probe done");
  await emit("rara://probe-progress", { phase: "readingMachine" });
  await emit("rara://probe-progress", { phase: "failed", why: "no weights" });
  await hears(page, "polite", await textOf(page, byTestId("probe-phase")), "probe failed");

  // A run that ends while the announcement is open, the setup form gone, is
  // said in the announcement's regions.
  await page.evaluate(() => delete window.__answers.rara_probe_state);
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("announce-screen")).waitFor();
  await holdRegions(page, ["dialog-polite", "dialog-urgent"]);
  await settleOnceCalled("rara_probe_state", { phase: { phase: "measuring", pass: 1, of: 4 }, verdict: VERDICT });
  const newer = {
    ...VERDICT,
    measuredAtMs: VERDICT.measuredAtMs + 1,
    bucket: { ...VERDICT.bucket, suggestedModel: "small" },
  };
  await answer({ rara_probe_state: { phase: { phase: "done" }, verdict: newer } });
  await emit("rara://probe-progress", { phase: "done" });
  await hears(page, "dialog-polite", `${suggestion}: small`, "probe done during the announcement");
  await page.locator(byTestId("consent-cancel")).click();

  // A refused start: focus on the heading, the core's reason said.
  await answer({ rara_start_session: { error: "no microphone could be opened" } });
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await focusSettlesOn(page, `${byTestId("failed-screen")} h2`, "start refused");
  await hears(page, "polite", "no microphone could be opened", "start refused");

  // A meeting that is not being saved: said on the live screen, not again
  // while finishing, and in its final words on the final screen.
  await page.locator(`${byTestId("failed-screen")} button`).click();
  await answer({ rara_start_session: UNSAVED });
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("persistence-warning")).waitFor();
  const running = await textOf(page, `${byTestId("persistence-warning")} p`);
  await hears(page, "polite", running, "not saved, live");
  assert.equal(await page.locator(`${byTestId("persistence-warning")}[role]`).count(), 0);
  await page.locator(byTestId("live-stop")).click();
  await emit("rara://session-state", sessionState("finishing"));
  await page.locator(byTestId("finishing-panel")).waitFor();
  await settleOnceCalled("rara_stop_session", { segments: [], complete: true });
  await page.locator(byTestId("final-screen")).waitFor();
  await hears(page, "polite", await textOf(page, `${byTestId("persistence-warning")} p`), "not saved, final");
  const said = (await heard(page, "polite")).filter((text) => text.includes(running));
  assert.equal(said.length, 1, `said more than once: ${said}`);
}

describe("news while a dialog is open", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`is said in the dialog's regions, which the accessibility tree exposes, in ${locale}`, async () => {
      const meeting = { ...MEETING, complete: true };
      const answers = { ...ANSWERS, rara_list_meetings: [meeting, { ...meeting, id: "m2" }] };
      const { page, context } = await harness.openPage({ locale, answers });
      const cdp = await context.newCDPSession(page);
      await walkNewsDuringDialogs(page, cdp);
      await context.close();
    });
  }
});

// Records, frame by frame, what the page's polite region holds as the frame
// is drawn: a frame's callbacks run just before it is painted.
const recordDrawn = (page) =>
  page.evaluate(() => {
    const region = document.querySelector('[data-testid="spoken-polite"]');
    window.__drawn = [];
    const record = () => {
      if (window.__drawn.at(-1) !== region.textContent) window.__drawn.push(region.textContent);
      requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
  });

// A gap row and, a few milliseconds later, the warning that saving stopped:
// both are drawn in the region, the first never replaced before a frame
// showed it.
async function walkNewsInOneMoment(page) {
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("recording-bar")).waitFor();
  await recordDrawn(page);
  for (const [i, apart] of [1, 5, 10].entries()) {
    const gap = segment(i * 10000, i * 10000 + 6000, "mixed", "", "gap", "sttStalled");
    const failed = { sessionId: SESSION, reason: `disk full (${i + 1})` };
    await page.evaluate(
      ([g, f, ms]) => {
        window.__emit("rara://transcript-segment", g);
        setTimeout(() => window.__emit("rara://persistence-failed", f), ms);
      },
      [gap, failed, apart],
    );
    await page.locator(byTestId("transcript-gap")).nth(i).waitFor();
    const range = await page.locator(byTestId("transcript-gap")).nth(i).locator("span").nth(2).textContent();
    await page.waitForFunction(([words]) => window.__drawn.some((text) => text.includes(words)), [failed.reason], {
      timeout: 20000,
    });
    const drawn = await page.evaluate(() => window.__drawn);
    assert.ok(
      drawn.some((text) => text.includes(range)),
      `${apart} ms apart: the gap row ${range} was never drawn in the region: ${JSON.stringify(drawn)}`,
    );
  }
}

// The quit guard opened over the objection dialog: news goes to the top
// dialog's regions (the one beneath is out of the tree meanwhile), back to
// the objection dialog's when the guard closes, and to the page's after
// that. The guard also says that the window could not be closed.
async function walkStackedDialogs(page, cdp) {
  const { emit, requestClose } = shellOf(page);
  const OBJECTION = 'dialog[aria-labelledby="objection-title"]';
  const QUIT = byTestId("quit-guard");
  const gaps = page.locator(byTestId("transcript-gap"));
  let count = 0;
  // A new gap row, and the words of its range as the row shows them.
  const gapArrives = async () => {
    const at = count++ * 10000;
    await emit("rara://transcript-segment", segment(at, at + 6000, "mixed", "", "gap", "sttStalled"));
    await gaps.nth(count - 1).waitFor({ state: "attached" });
    return gaps
      .nth(count - 1)
      .locator("span")
      .nth(2)
      .textContent();
  };
  const said = async (region, step) => {
    const range = await gapArrives();
    await hears(page, region, range, step);
    await treeSays(cdp, region, range, step);
    return range;
  };

  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("recording-bar")).waitFor();
  await holdRegions(page);
  await page.locator(byTestId("live-object")).click();
  await page.locator(OBJECTION).waitFor();
  await holdRegions(page, [`${OBJECTION} dialog-polite`]);
  const first = await said(`${OBJECTION} dialog-polite`, "objection dialog open");

  await requestClose();
  await page.locator(QUIT).waitFor();
  await holdRegions(page, [`${QUIT} dialog-polite`]);
  assert.equal((await inTree(cdp, `${OBJECTION} dialog-polite`)).ignored, true, "the dialog beneath the guard");
  const second = await said(`${QUIT} dialog-polite`, "quit guard over the objection dialog");
  await page.evaluate(() => (window.__answers.destroyWindow = { error: "the window is gone" }));
  await page.locator(byTestId("quit-confirm")).click();
  await hears(page, `${QUIT} dialog-polite`, await textOf(page, byTestId("quit-blocked")), "window not closed");
  await page.locator(byTestId("quit-cancel")).click();
  await page.locator(QUIT).waitFor({ state: "detached" });

  const third = await said(`${OBJECTION} dialog-polite`, "objection dialog again");
  await page.locator(`${OBJECTION} [data-autofocus]`).click();
  await page.locator(OBJECTION).waitFor({ state: "detached" });
  const fourth = await said("polite", "no dialog");

  const heardOf = async (region) => (await heard(page, region)).join(" ");
  const objection = await heardOf(`${OBJECTION} dialog-polite`);
  assert.ok(objection.includes(first) && objection.includes(third) && !objection.includes(second), objection);
  const onPage = await heardOf("polite");
  assert.ok(onPage.includes(fourth) && ![first, second, third].some((r) => onPage.includes(r)), onPage);
}

describe("news while dialogs are stacked", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`goes to the top dialog, the one beneath when it closes, then the page, in ${locale}`, async () => {
      const { page, context } = await harness.openPage({ locale, answers: { ...ANSWERS, rara_list_meetings: [] } });
      const cdp = await context.newCDPSession(page);
      await walkStackedDialogs(page, cdp);
      await context.close();
    });
  }
});

// Deletions still running when the user leaves the saved meeting for a
// session: each outcome is said wherever the user is when it settles (the
// announcement, the live screen), and the last one is on the list when they
// come back, its meetings gone.
async function walkDeletionsAfterLeaving(page, cdp) {
  const { settle, settleOnceCalled } = shellOf(page);
  await holdRegions(page);
  for (const row of [0, 1]) {
    await page.locator(byTestId("past-meeting-row")).nth(row).click();
    await page.locator(byTestId("past-delete")).click();
    await page.locator(byTestId("past-delete-confirm")).click();
    await page.waitForFunction((n) => window.__waiting("rara_purge_meeting") === n, row + 1);
    await page.locator(byTestId("past-back")).click();
  }
  await page.evaluate(() => (window.__answers.rara_list_meetings = []));
  await page.locator(byTestId("setup-start")).click();
  await page.locator(byTestId("announce-screen")).waitFor();
  await holdRegions(page, ["dialog-polite", "dialog-urgent"]);
  await settle("rara_purge_meeting", {
    existed: true,
    bytesDestroyed: false,
    residueReason: "the log still holds 3 page(s)",
  });
  await hears(page, "dialog-urgent", "the log still holds 3 page(s)", "residue during the announcement");
  const residue = await inTree(cdp, "dialog-urgent");
  assert.equal(residue.live, "assertive");

  await page.locator(byTestId("consent-acknowledge")).click();
  await page.locator(byTestId("recording-bar")).waitFor();
  await settle("rara_purge_meeting", "database is locked", true);
  await hears(page, "urgent", "database is locked", "deletion failed while live");
  await treeSays(cdp, "urgent", "database is locked", "deletion failed while live");

  await page.locator(byTestId("live-stop")).click();
  await settleOnceCalled("rara_stop_session", { segments: [], complete: true });
  await page.locator(byTestId("final-new-session")).click();
  await page.locator(byTestId("past-delete-failed")).waitFor();
  assert.match(await textOf(page, byTestId("past-delete-failed")), /database is locked/);
  await page.locator(byTestId("past-meetings-empty")).waitFor();
}

describe("a deletion that outlives its view", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`is said wherever the user went, and shown on the list on coming back, in ${locale}`, async () => {
      const answers = { ...ANSWERS, rara_list_meetings: [MEETING, { ...MEETING, id: "m2" }] };
      const { page, context } = await harness.openPage({ locale, answers });
      const cdp = await context.newCDPSession(page);
      await walkDeletionsAfterLeaving(page, cdp);
      await context.close();
    });
  }
});

describe("news of one moment", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`is drawn whole before later words replace it, in ${locale}`, async () => {
      const { page, context } = await harness.openPage({ locale, answers: { ...ANSWERS, rara_list_meetings: [] } });
      await walkNewsInOneMoment(page);
      await context.close();
    });
  }
});

describe("the setup screen's outcomes and a session's start", () => {
  for (const locale of ["en-US", "de-DE"]) {
    it(`are said from the page's regions, besides what focus tells, in ${locale}`, async () => {
      const answers = { ...ANSWERS, rara_list_meetings: [] };
      delete answers.rara_list_models;
      delete answers.rara_list_devices;
      const { page, context } = await harness.openPage({ locale, answers });
      await walkSetupOutcomes(page);
      await context.close();
    });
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
