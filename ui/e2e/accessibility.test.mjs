// Every screen and dialog under axe-core, in both languages and both themes,
// at the window's minimum size: no serious or critical finding, and every
// dialog button holds its label inside its box. Then one dialog walked by
// keyboard alone.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import axe from "axe-core";
import { ANSWERS, walkEveryScreen } from "./everyScreen.mjs";
import { shellOf, startBrowser } from "./fixtures.mjs";

const MIN_WINDOW = { width: 640, height: 480 };

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

// Serious and critical axe findings, as "view: rule (targets)" lines; with
// `bestPractice`, also every finding of axe's best-practice rules (heading
// order, one main heading, landmarks ...), whatever its impact. axe is put
// into the page once (evaluation is not subject to the page's policy).
async function axeFindings(page, view, { bestPractice = false } = {}) {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(axe.source);
  const run = (options) =>
    page.evaluate(
      (o) =>
        window.axe
          .run(document, { resultTypes: ["violations"], ...o })
          .then((r) =>
            r.violations.map((v) => ({ id: v.id, impact: v.impact, targets: v.nodes.map((n) => n.target.join(" ")) })),
          ),
      options,
    );
  const violations = (await run({})).filter((v) => v.impact === "serious" || v.impact === "critical");
  if (bestPractice) violations.push(...(await run({ runOnly: { type: "tag", values: ["best-practice"] } })));
  return violations.map((v) => `${view}: ${v.id} (${v.targets.join(", ")})`);
}

// Every line of every button label in the open dialog must lie inside the
// button, clear of its rounded ends.
async function labelsOutsideTheirButtons(page, view) {
  const problems = await page.evaluate(() => {
    const out = [];
    const dialog = [...document.querySelectorAll("dialog[open]")].at(-1);
    // The dialog's own actions; the announcement's language and theme
    // segments are short and never wrap.
    for (const button of dialog.querySelectorAll("button:not([aria-pressed])")) {
      const box = button.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(button);
      for (const line of range.getClientRects()) {
        const inside =
          line.left >= box.left + 12 &&
          line.right <= box.right - 12 &&
          line.top >= box.top + 4 &&
          line.bottom <= box.bottom - 4;
        if (!inside) out.push(button.textContent);
      }
    }
    return [...new Set(out)];
  });
  return problems.map((label) => `${view}: "${label}" leaves its button`);
}

describe("accessibility", () => {
  for (const locale of ["en-US", "de-DE"]) {
    for (const colorScheme of ["light", "dark"]) {
      it(`every screen and dialog in ${locale}, ${colorScheme}: no serious finding (none at all of the best practices on the live, finishing and saved meeting views), labels inside their buttons`, async () => {
        const { page, context } = await harness.openPage({
          locale,
          colorScheme,
          answers: ANSWERS,
          viewport: MIN_WINDOW,
        });
        const problems = [];
        await walkEveryScreen(page, async (view, { dialog = false, bestPractice = false } = {}) => {
          problems.push(...(await axeFindings(page, view, { bestPractice })));
          if (dialog) problems.push(...(await labelsOutsideTheirButtons(page, view)));
        });
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  }
});

describe("a dialog by keyboard alone", () => {
  const focused = (page) =>
    page.evaluate(() => ({
      testId: document.activeElement?.getAttribute("data-testid") ?? null,
      text: document.activeElement?.textContent ?? "",
      inDialog: document.activeElement?.closest("dialog[open]") !== null,
    }));
  const calls = (page, command) =>
    page.evaluate((c) => window.__calls.filter((call) => call.command === c).length, command);

  it("takes focus in, keeps Tab inside, takes the safe choice on Escape and gives focus back", async () => {
    const { page, context } = await harness.openPage({ answers: ANSWERS, viewport: MIN_WINDOW });
    const { requestClose } = shellOf(page);

    // The announcement: focus on its title, Escape cancels, Start gets focus back.
    await page.getByTestId("setup-start").focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("announce-screen").waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), "announce-title");
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.activeElement?.getAttribute("data-testid") === "setup-start");
    assert.equal(await page.evaluate(() => document.querySelector("main").dataset.screen), "setup");

    // A new screen puts focus on its heading: the live view's transcript.
    await page.keyboard.press("Enter");
    await page.getByTestId("consent-acknowledge").click();
    await page.getByTestId("recording-bar").waitFor();
    assert.equal((await focused(page)).testId, "live-transcript");

    // The objection dialog: focus on the safe choice, Tab and Shift+Tab stay
    // inside, so Enter can never reach Stop behind it.
    await page.getByTestId("live-object").focus();
    await page.keyboard.press("Enter");
    assert.deepEqual(await focused(page), { testId: null, text: "Continue session", inDialog: true });
    for (const key of ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      assert.equal((await focused(page)).inDialog, true, `focus left the dialog after ${key}`);
    }
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("dialog[open]").count(), 0);
    assert.equal((await focused(page)).testId, "live-object");
    assert.equal(await calls(page, "rara_object_session"), 0);
    assert.equal(await calls(page, "rara_stop_session"), 0);

    // The quit guard gives focus back to whatever held it.
    await page.getByTestId("live-stop").focus();
    await requestClose();
    await page.getByTestId("quit-guard").waitFor();
    assert.equal((await focused(page)).testId, "quit-cancel");
    await page.keyboard.press("Escape");
    assert.equal(await page.getByTestId("quit-guard").count(), 0);
    assert.equal((await focused(page)).testId, "live-stop");
    assert.equal(await page.evaluate(() => document.querySelector("main").dataset.screen), "live");
    await context.close();
  });
});
