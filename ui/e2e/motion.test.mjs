// Motion and fading, in both languages and both themes: the switch thumb
// and the preparing bar stand still when the user asks for reduced motion,
// and then nothing on any screen fades or moves; the focus ring shows at
// full colour the moment focus arrives, whatever the user asked.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { ANSWERS, walkEveryScreen } from "./everyScreen.mjs";
import { eachLanguageAndTheme } from "./cases.mjs";
import { DESKTOP_ANSWERS, shellOf, startBrowser } from "./fixtures.mjs";

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

describe("reduced motion", () => {
  // Animations running on `selector` right after `act` has run, in the same
  // task, so a transition of any length is caught while it runs.
  const runningAfter = (page, selector, act) =>
    page.evaluate(
      async ([s, a]) => {
        if (a) document.querySelector(a).click();
        await Promise.resolve();
        const el = document.querySelector(s);
        getComputedStyle(el).transform;
        return el.getAnimations({ subtree: true }).length;
      },
      [selector, act],
    );

  for (const reducedMotion of ["no-preference", "reduce"]) {
    eachLanguageAndTheme(
      `with ${reducedMotion}: the switch thumb ${reducedMotion === "reduce" ? "jumps" : "slides"}, the preparing bar ${reducedMotion === "reduce" ? "stands still" : "pulses"}`,
      async ({ locale, colorScheme }) => {
        const { page, context } = await harness.openPage({ locale, colorScheme, answers: DESKTOP_ANSWERS });
        await page.emulateMedia({ reducedMotion });
        const moves = reducedMotion === "no-preference";
        await page.locator('#system-audio[aria-checked="true"]').waitFor();
        const thumb = await runningAfter(page, "#system-audio span", "#system-audio");
        assert.equal(await page.locator("#system-audio").getAttribute("aria-checked"), "false");
        assert.equal(thumb > 0, moves, `thumb animations: ${thumb}`);

        await page.getByTestId("model-row-base").click();
        await page.getByTestId("setup-download").click();
        await shellOf(page).emit("rara://model-progress", {
          modelId: "base",
          phase: "preparingNeuralEngine",
          downloadedBytes: 0,
          totalBytes: null,
        });
        await page.locator('[data-indeterminate="true"]').waitFor({ state: "attached" });
        const bar = await runningAfter(page, '[data-indeterminate="true"]', null);
        assert.equal(bar > 0, moves, `bar animations: ${bar}`);
        await context.close();
      },
    );
  }
});

// Every control that takes focus, blurred and focused again after a key
// press (so the ring is the keyboard's): the ring's colour in the same task
// as the focus, which is a transition's first frame, against its colour once
// every transition has run to its end. Focus goes back where it was.
const ringsFadingIn = () => {
  const before = document.activeElement;
  const out = [];
  for (const control of document.querySelectorAll("button, [tabindex]:not([tabindex='-1'])")) {
    if (control.matches(":disabled") || !control.checkVisibility({ visibilityProperty: true })) continue;
    control.blur();
    getComputedStyle(control).outlineColor;
    control.focus();
    if (!control.matches(":focus-visible")) out.push(`${control.outerHTML.slice(0, 60)} shows no ring`);
    const first = getComputedStyle(control).outlineColor;
    for (const running of control.getAnimations()) running.finish();
    const last = getComputedStyle(control).outlineColor;
    if (first !== last) out.push(`${control.dataset.testid ?? control.textContent.trim()}: ${first} → ${last}`);
  }
  if (before instanceof HTMLElement) before.focus();
  return out;
};

// Whatever on the page fades or moves: each element's transitions that take
// time, and each running animation.
const motion = () => {
  const name = (el) => `<${el.tagName.toLowerCase()}${el.dataset.testid ? ` ${el.dataset.testid}` : ""}>`;
  const out = [];
  for (const el of document.querySelectorAll("*")) {
    const style = getComputedStyle(el);
    const durations = style.transitionDuration.split(",").map(parseFloat);
    style.transitionProperty.split(",").forEach((property, i) => {
      if (property.trim() !== "none" && durations[i % durations.length] > 0)
        out.push(`${name(el)} fades ${property.trim()}`);
    });
  }
  for (const running of document.getAnimations())
    if (running.playState === "running") out.push(`${name(running.effect.target)} is animated`);
  return out;
};

describe("the focus ring", () => {
  for (const reducedMotion of ["no-preference", "reduce"]) {
    eachLanguageAndTheme(`with ${reducedMotion}: shows at full colour the moment focus arrives`, async (look) => {
      const { page, context } = await harness.openPage({ ...look, answers: DESKTOP_ANSWERS });
      await page.emulateMedia({ reducedMotion });
      await page.getByTestId("model-row-tiny").waitFor();
      await page.keyboard.press("Tab");
      assert.deepEqual(await page.evaluate(ringsFadingIn), []);
      await context.close();
    });
  }
});

describe("reduced motion on every screen", () => {
  eachLanguageAndTheme("nothing fades or moves on any screen or dialog", async (look) => {
    const { page, context } = await harness.openPage({ ...look, answers: ANSWERS });
    await page.emulateMedia({ reducedMotion: "reduce" });
    const moving = [];
    await walkEveryScreen(page, async (view) => {
      for (const line of await page.evaluate(motion)) moving.push(`${view}: ${line}`);
    });
    assert.deepEqual(moving, []);
    await context.close();
  });
});
