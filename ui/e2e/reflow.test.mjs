// The page at the narrowest viewport a window can give it (its 640 px
// minimum at twice the desktop's text scaling is 320 CSS px), in both
// languages and both themes, as it comes and with the text spacing a reader
// may set: nothing scrolls sideways or is cut off, no text leaves its box or
// its control, and every state still shows.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ANSWERS, walkEveryScreen } from "./everyScreen.mjs";
import { ANSWERS as LONG_WORD_ANSWERS, walkLongWords } from "./longWords.mjs";
import { NARROWEST, eachLanguageAndTheme, openLiveView } from "./cases.mjs";
import { DESKTOP_ANSWERS, shellOf, startBrowser } from "./fixtures.mjs";

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

// What sticks out: the page's own sideways scroll, every element that
// reaches past either edge of the viewport, every element whose content is
// clipped sideways (an ellipsis is clipping too), and every line of text
// that reaches out of its own box or out of the control it sits in (a label
// spilling out of a fixed-height button, a title squeezed narrower than its
// longest word). Text kept for assistive technology only is left out.
const layoutProblems = () => {
  const root = document.documentElement;
  const CONTROLS = "button, [role=button], [role=option], [role=radio], [role=switch], [role=combobox]";
  const name = (el) =>
    `<${el.tagName.toLowerCase()}${el.dataset.testid ? ` ${el.dataset.testid}` : ""}> "${el.textContent.trim().slice(0, 40)}"`;
  const shown = (el) => !el.closest(".sr-only") && el.checkVisibility({ visibilityProperty: true });
  const out = [];
  if (root.scrollWidth > root.clientWidth) out.push(`the page is ${root.scrollWidth - root.clientWidth} px too wide`);
  // Measured from the page's left edge, wherever a click has scrolled it.
  window.scrollTo(0, window.scrollY);
  for (const el of document.body.querySelectorAll("*")) {
    if (!shown(el)) continue;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    if (box.left < -0.5 || box.right > root.clientWidth + 0.5) out.push(`${name(el)} reaches past the edge`);
    else if (getComputedStyle(el).overflowX !== "visible" && el.scrollWidth > el.clientWidth)
      out.push(`${name(el)} is cut off`);
  }
  const texts = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const range = document.createRange();
  for (let text = texts.nextNode(); text; text = texts.nextNode()) {
    const own = text.parentElement;
    if (!text.data.trim() || !shown(own)) continue;
    range.selectNodeContents(text);
    for (const holder of new Set([own, own.closest(CONTROLS) ?? own])) {
      const box = holder.getBoundingClientRect();
      const outside = [...range.getClientRects()].some(
        (line) =>
          line.width > 0 &&
          (line.left < box.left - 0.5 ||
            line.right > box.right + 0.5 ||
            line.top < box.top - 0.5 ||
            line.bottom > box.bottom + 0.5),
      );
      if (outside) out.push(`"${text.data.trim().slice(0, 40)}" leaves ${name(holder)}`);
    }
  }
  return [...new Set(out)];
};

// The text spacing a reader may impose (line height 1.5, paragraphs 2em
// apart, letters 0.12em and words 0.16em apart) as a style sheet of their
// own that wins over the page's. Built through the object model: the page's
// policy refuses inline style elements.
const TEXT_SPACING = `* { line-height: 1.5 !important; letter-spacing: 0.12em !important; word-spacing: 0.16em !important; }
p { margin-bottom: 2em !important; }`;
const spaceText = (page) =>
  page.evaluate((css) => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }, TEXT_SPACING);

async function openNarrowest({ locale, colorScheme, answers, spaced }) {
  const opened = await harness.openPage({ locale, colorScheme, answers, viewport: NARROWEST });
  if (spaced) await spaceText(opened.page);
  return opened;
}

// Microphones as the sound server names them: a long description, and a
// source's identifier that has no space to wrap at.
const LONG_MICROPHONE = "Jabra Evolve2 65 Headset — Analog Stereo Input (USB-C Dongle)";
const MICROPHONES = [
  { name: LONG_MICROPHONE, kind: "input" },
  { name: "alsa_input.usb-GN_Netcom_A_S_Jabra_EVOLVE_LINK_000DA26B7C4F09-00.analog-stereo", kind: "input" },
];

for (const spaced of [false, true]) {
  describe(`reflow at 320 CSS px${spaced ? " with text spacing" : ""}`, () => {
    eachLanguageAndTheme("no screen or dialog scrolls sideways, cuts anything off or spills text", async (look) => {
      const { page, context } = await openNarrowest({ ...look, answers: ANSWERS, spaced });
      const problems = [];
      await walkEveryScreen(page, async (view) => {
        for (const line of await page.evaluate(layoutProblems)) problems.push(`${view}: ${line}`);
      });
      assert.deepEqual(problems, []);
      await context.close();
    });

    eachLanguageAndTheme("load failures with their Retry, and long microphone names, fit whole", async (look) => {
      const answers = {
        ...DESKTOP_ANSWERS,
        rara_list_models: { error: "store unavailable" },
        rara_list_devices: MICROPHONES,
        // A reason with a path in it, which has no space to wrap at.
        rara_list_meetings: { error: "unable to open database file: /home/someone/.local/share/zuna/meetings.db" },
      };
      const { page, context } = await openNarrowest({ ...look, answers, spaced });
      const problems = [];
      const visit = async (view) => {
        for (const line of await page.evaluate(layoutProblems)) problems.push(`${view}: ${line}`);
      };
      await page.getByTestId("setup-load-failed").waitFor();
      await page.getByTestId("past-meetings-error").waitFor();
      await visit("load failures");
      await page.evaluate((models) => (window.__answers.rara_list_models = models), DESKTOP_ANSWERS.rara_list_models);
      await page.getByTestId("setup-retry").click();
      await page.getByTestId("model-row-tiny").waitFor();
      await page.locator("#mic").click();
      await visit("microphone list");
      await page.locator("#mic-listbox [role=option]", { hasText: LONG_MICROPHONE }).click();
      await page.locator("#mic", { hasText: LONG_MICROPHONE }).waitFor();
      await visit("microphone chosen");
      assert.deepEqual(problems, []);
      await context.close();
    });
  });
}

// A web address or a German compound in a row, a reason, an error text or a
// device name breaks where it does not fit, on every screen that shows it.
for (const spaced of [false, true]) {
  describe(`long words at 320 CSS px${spaced ? " with text spacing" : ""}`, () => {
    for (const locale of ["en-US", "de-DE"]) {
      it(`break inside rows, reasons, error texts and device names (${locale})`, async () => {
        const { page, context } = await openNarrowest({
          locale,
          colorScheme: "light",
          answers: LONG_WORD_ANSWERS,
          spaced,
        });
        const problems = [];
        await walkLongWords(page, async (view) => {
          for (const line of await page.evaluate(layoutProblems)) problems.push(`${view}: ${line}`);
        });
        assert.deepEqual(problems, []);
        await context.close();
      });
    }
  });
}

describe("reflow at 320 CSS px while a model downloads", () => {
  eachLanguageAndTheme("a download in progress and a failed one fit", async (look) => {
    const { page, context } = await openNarrowest({ ...look, answers: ANSWERS, spaced: false });
    const { emit, settleOnceCalled } = shellOf(page);
    const problems = [];
    const visit = async (view) => {
      for (const line of await page.evaluate(layoutProblems)) problems.push(`${view}: ${line}`);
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
    await visit("downloading");
    await emit("rara://model-progress", {
      modelId: "base",
      phase: "preparingNeuralEngine",
      downloadedBytes: 0,
      totalBytes: null,
    });
    await page.locator('[data-indeterminate="true"]').waitFor({ state: "attached" });
    await visit("preparing");
    await settleOnceCalled("rara_download_model", "connection reset", true);
    await page.getByTestId("setup-download-failed").waitFor();
    await visit("download failed");
    assert.deepEqual(problems, []);
    await context.close();
  });
});

describe("the live transcript at 640×480", () => {
  eachLanguageAndTheme(
    "shows three rows whole beside the not-saved warning, Stop and Object within reach",
    async ({ locale, colorScheme }) => {
      const { page, context } = await openLiveView(harness, { locale, colorScheme, unsaved: true, rows: 3 });
      const box = await page.getByTestId("live-transcript").evaluate((el) => ({
        hidden: el.scrollHeight - el.clientHeight,
        rows: el.querySelectorAll("li").length,
      }));
      assert.deepEqual(box, { hidden: 0, rows: 3 });
      for (const id of ["live-stop", "live-object"]) {
        await page.getByTestId(id).scrollIntoViewIfNeeded();
        assert.equal(await page.getByTestId(id).isVisible(), true);
      }
      assert.deepEqual(await page.evaluate(layoutProblems), []);
      await context.close();
    },
  );

  it("scrolls a long transcript inside its box, keeping Stop on screen", async () => {
    const { page, context } = await openLiveView(harness, {
      locale: "en-US",
      colorScheme: "light",
      unsaved: false,
      rows: 20,
    });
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
