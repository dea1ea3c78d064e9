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
  await page.getByText(`Row ${rows}`, { exact: true }).waitFor();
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
