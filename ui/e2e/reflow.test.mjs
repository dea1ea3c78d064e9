// The page at the narrowest viewport a window can give it (its 640 px
// minimum at twice the desktop's text scaling is 320 CSS px), under a
// high-contrast theme and with reduced motion, in both languages and both
// themes: nothing scrolls sideways or is cut off, every state still shows,
// and nothing moves that the user asked to keep still.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ANSWERS, walkEveryScreen } from "./everyScreen.mjs";
import { DESKTOP_ANSWERS, SESSION, segment, shellOf, startBrowser } from "./fixtures.mjs";

const NARROWEST = { width: 320, height: 240 };
const MIN_WINDOW = { width: 640, height: 480 };
const LOCALES = ["en-US", "de-DE"];
const SCHEMES = ["light", "dark"];

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

const eachLanguageAndTheme = (name, body) => {
  for (const locale of LOCALES) {
    for (const colorScheme of SCHEMES) it(`${name} (${locale}, ${colorScheme})`, () => body({ locale, colorScheme }));
  }
};

// What sticks out sideways: the page's own sideways scroll, every element
// that reaches past either edge of the viewport, and every element whose
// content is clipped sideways (a deliberate ellipsis and text kept for
// assistive technology only are not).
const sidewaysOverflow = () => {
  const root = document.documentElement;
  const name = (el) =>
    `<${el.tagName.toLowerCase()}${el.dataset.testid ? ` ${el.dataset.testid}` : ""}> "${el.textContent.trim().slice(0, 40)}"`;
  const out = [];
  if (root.scrollWidth > root.clientWidth) out.push(`the page is ${root.scrollWidth - root.clientWidth} px too wide`);
  // Measured from the page's left edge, wherever a click has scrolled it.
  window.scrollTo(0, window.scrollY);
  for (const el of document.body.querySelectorAll("*")) {
    const style = getComputedStyle(el);
    if (el.closest(".sr-only") || style.visibility === "hidden") continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    if (box.left < -0.5 || box.right > root.clientWidth + 0.5) out.push(`${name(el)} reaches past the edge`);
    else if (style.overflowX !== "visible" && style.textOverflow !== "ellipsis" && el.scrollWidth > el.clientWidth)
      out.push(`${name(el)} is cut off`);
  }
  return out;
};

describe("reflow at 320 CSS px", () => {
  eachLanguageAndTheme("no screen or dialog scrolls sideways or cuts anything off", async ({ locale, colorScheme }) => {
    const { page, context } = await harness.openPage({ locale, colorScheme, answers: ANSWERS, viewport: NARROWEST });
    const problems = [];
    await walkEveryScreen(page, async (view) => {
      for (const line of await page.evaluate(sidewaysOverflow)) problems.push(`${view}: ${line}`);
    });
    assert.deepEqual(problems, []);
    await context.close();
  });

  eachLanguageAndTheme("a download in progress and a failed one fit", async ({ locale, colorScheme }) => {
    const { page, context } = await harness.openPage({ locale, colorScheme, answers: ANSWERS, viewport: NARROWEST });
    const { emit, settleOnceCalled } = shellOf(page);
    const problems = [];
    const look = async (view) => {
      for (const line of await page.evaluate(sidewaysOverflow)) problems.push(`${view}: ${line}`);
    };
    await page.getByTestId("model-row-base").click();
    await page.getByTestId("setup-download").click();
    await emit("rara://model-progress", {
      modelId: "base",
      phase: "weights",
      downloadedBytes: 120_000_000,
      totalBytes: 466_000_000,
    });
    await page.getByTestId("download-phase-label").getByText("(26%)").waitFor();
    await look("downloading");
    await emit("rara://model-progress", {
      modelId: "base",
      phase: "preparingNeuralEngine",
      downloadedBytes: 0,
      totalBytes: null,
    });
    await page.locator('[data-indeterminate="true"]').waitFor({ state: "attached" });
    await look("preparing");
    await settleOnceCalled("rara_download_model", "connection reset", true);
    await page.getByTestId("setup-download-failed").waitFor();
    await look("download failed");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

// The live view at the window's minimum size, with `rows` transcript rows
// and, when `unsaved`, the warning that nothing is being saved.
async function openLiveView({ locale, colorScheme, unsaved, rows }) {
  const answers = {
    ...DESKTOP_ANSWERS,
    rara_start_session: {
      sessionId: SESSION,
      micActive: true,
      systemActive: true,
      persistenceAvailable: !unsaved,
      persistenceError: unsaved ? "unable to open database file" : null,
    },
  };
  const opened = await harness.openPage({ locale, colorScheme, answers, viewport: MIN_WINDOW });
  const { page } = opened;
  await page.getByTestId("setup-start").click();
  await page.getByTestId("consent-acknowledge").click();
  await page.getByTestId("recording-bar").waitFor();
  if (unsaved) await page.getByTestId("persistence-warning").waitFor();
  for (let i = 0; i < rows; i++)
    await shellOf(page).emit(
      "rara://transcript-segment",
      segment(i * 2000, i * 2000 + 1500, i % 2 ? "remote" : "self", `Row ${i + 1}`),
    );
  if (rows > 0) await page.getByText(`Row ${rows}`, { exact: true }).waitFor();
  return opened;
}

describe("the live transcript at 640×480", () => {
  eachLanguageAndTheme(
    "shows three rows whole beside the not-saved warning, Stop and Object within reach",
    async ({ locale, colorScheme }) => {
      const { page, context } = await openLiveView({ locale, colorScheme, unsaved: true, rows: 3 });
      const box = await page.getByTestId("live-transcript").evaluate((el) => ({
        hidden: el.scrollHeight - el.clientHeight,
        rows: el.querySelectorAll("li").length,
      }));
      assert.deepEqual(box, { hidden: 0, rows: 3 });
      for (const id of ["live-stop", "live-object"]) {
        await page.getByTestId(id).scrollIntoViewIfNeeded();
        assert.equal(await page.getByTestId(id).isVisible(), true);
      }
      assert.deepEqual(await page.evaluate(sidewaysOverflow), []);
      await context.close();
    },
  );

  it("scrolls a long transcript inside its box, keeping Stop on screen", async () => {
    const { page, context } = await openLiveView({ locale: "en-US", colorScheme: "light", unsaved: false, rows: 20 });
    const layout = await page.evaluate(() => {
      const box = document.querySelector('[data-testid="live-transcript"]');
      const stop = document.querySelector('[data-testid="live-stop"]').getBoundingClientRect();
      return {
        boxScrolls: box.scrollHeight > box.clientHeight,
        stopOnScreen: stop.bottom <= window.innerHeight,
        pageScrolls: document.documentElement.scrollHeight > document.documentElement.clientHeight,
      };
    });
    assert.deepEqual(layout, { boxScrolls: true, stopOnScreen: true, pageScrolls: false });
    await context.close();
  });
});

// A picture of a control with the pointer away and its transitions over.
async function picture(control) {
  await control.page().mouse.move(0, 0);
  return control.screenshot({ animations: "disabled" });
}

const languageSegment = (page, text) => page.locator("header [role=group] button", { hasText: text });
const themeSegment = (page, label) => page.locator(`header [role=group] button[title="${label}"]`);
const pressed = (control, value) => control.and(control.page().locator(`[aria-pressed="${value}"]`)).waitFor();

async function setSwitch(page, on) {
  const control = page.locator("#system-audio");
  if ((await control.getAttribute("aria-checked")) !== String(on)) await control.click();
  await page.locator(`#system-audio[aria-checked="${on}"]`).waitFor();
}

// Each state as a control, and how to turn it off and on.
const STATES = [
  {
    name: "the pressed language segment",
    control: (page) => languageSegment(page, "EN"),
    off: async (page) => {
      await languageSegment(page, "DE").click();
      await pressed(languageSegment(page, "EN"), false);
    },
    on: async (page) => {
      await languageSegment(page, "EN").click();
      await pressed(languageSegment(page, "EN"), true);
    },
  },
  {
    // The theme the context already shows, so the high-contrast palette stays.
    name: "the pressed theme segment",
    control: (page, scheme) => themeSegment(page, scheme === "dark" ? "Dark appearance" : "Light appearance"),
    off: async (page, scheme) => {
      await themeSegment(page, "Follow system appearance").click();
      await pressed(themeSegment(page, scheme === "dark" ? "Dark appearance" : "Light appearance"), false);
    },
    on: async (page, scheme) => {
      const control = themeSegment(page, scheme === "dark" ? "Dark appearance" : "Light appearance");
      await control.click();
      await pressed(control, true);
    },
  },
  {
    // Its radio mark: the row's tint and border colour are gone.
    name: "the selected model",
    control: (page) => page.getByTestId("model-row-base").locator('[aria-hidden="true"]').first(),
    off: async (page) => {
      await page.getByTestId("model-row-tiny").click();
      await page.locator('[data-testid="model-row-base"][aria-checked="false"]').waitFor();
    },
    on: async (page) => {
      await page.getByTestId("model-row-base").click();
      await page.locator('[data-testid="model-row-base"][aria-checked="true"]').waitFor();
    },
  },
  {
    name: "the switch",
    control: (page) => page.locator("#system-audio"),
    off: (page) => setSwitch(page, false),
    on: (page) => setSwitch(page, true),
  },
  {
    name: "the active list option",
    control: (page) => page.locator("#language-listbox [role=option]").nth(1),
    off: async (page) => {
      await page.locator("#language").focus();
      await page.keyboard.press("ArrowDown");
      await page.locator("#language-listbox [role=option]").first().waitFor();
    },
    on: async (page) => {
      const second = await page.locator("#language-listbox [role=option]").nth(1).getAttribute("id");
      await page.keyboard.press("ArrowDown");
      await page.locator(`#language-listbox[aria-activedescendant="${second}"]`).waitFor();
    },
  },
];

describe("states under a high-contrast theme", () => {
  eachLanguageAndTheme("every state looks different on and off", async ({ locale, colorScheme }) => {
    const { page, context } = await harness.openPage({ locale, colorScheme, answers: DESKTOP_ANSWERS });
    await page.emulateMedia({ forcedColors: "active" });
    await page.getByTestId("model-row-tiny").waitFor();
    const lost = [];
    for (const state of STATES) {
      await state.off(page, colorScheme);
      const off = await picture(state.control(page, colorScheme));
      await state.on(page, colorScheme);
      const on = await picture(state.control(page, colorScheme));
      if (on.equals(off)) lost.push(state.name);
    }
    assert.deepEqual(lost, []);
    await context.close();
  });

  eachLanguageAndTheme("the recording bar stands out from the page, its dot shown", async ({ locale, colorScheme }) => {
    const { page, context } = await openLiveView({ locale, colorScheme, unsaved: false, rows: 0 });
    await page.emulateMedia({ forcedColors: "active" });
    const bar = page.getByTestId("recording-bar");
    const backgrounds = await page.evaluate(() =>
      [document.querySelector('[data-testid="recording-bar"]'), document.body].map(
        (el) => getComputedStyle(el).backgroundColor,
      ),
    );
    assert.notEqual(backgrounds[0], backgrounds[1], "the bar has the page's background");
    const withDot = await picture(bar);
    await bar.locator('[aria-hidden="true"]').evaluate((dot) => (dot.style.visibility = "hidden"));
    assert.equal(withDot.equals(await picture(bar)), false, "the dot does not show");
    await context.close();
  });
});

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
