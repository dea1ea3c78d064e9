// The page under a high-contrast theme (emulated forced colours), in both
// languages and both themes: each pressed, chosen or active control looks
// different from its other state, the recording bar stands out, every button
// keeps an edge the theme draws, and a busy button looks like a disabled one.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { ANSWERS, walkEveryScreen } from "./everyScreen.mjs";
import { eachLanguageAndTheme, openLiveView } from "./cases.mjs";
import { DESKTOP_ANSWERS, startBrowser } from "./fixtures.mjs";

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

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
    const { page, context } = await openLiveView(harness, { locale, colorScheme, unsaved: false, rows: 0 });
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

// Every shown element `selector` finds (buttons, an open list) with no edge
// the theme draws on all four sides: an edge is a border of its own, or else
// a fill (the theme's highlight on a pressed segment), at 3:1 or more
// against what lies behind it.
const withoutEdge = (selector) => {
  const channels = (colour) => {
    const [r, g, b, a = 1] = colour.match(/[\d.]+/g).map(Number);
    return { rgb: [r, g, b], a };
  };
  const behind = (el) => {
    for (let at = el.parentElement; at; at = at.parentElement) {
      const colour = getComputedStyle(at).backgroundColor;
      if (channels(colour).a === 1) return channels(colour).rgb;
    }
    return channels(getComputedStyle(document.documentElement).backgroundColor).rgb;
  };
  const luminance = (rgb) =>
    rgb
      .map((v) => v / 255)
      .map((v) => (v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4))
      .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  // The colour as it shows over `back`, and its contrast with `back`.
  const contrast = (colour, back) => {
    const { rgb, a } = channels(colour);
    const shown = luminance(rgb.map((v, i) => a * v + (1 - a) * back[i]));
    const [light, dark] = [shown, luminance(back)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };
  const out = [];
  for (const button of document.querySelectorAll(selector)) {
    if (!button.checkVisibility({ visibilityProperty: true })) continue;
    const style = getComputedStyle(button);
    const back = behind(button);
    const bordered = ["Top", "Right", "Bottom", "Left"].every(
      (side) =>
        parseFloat(style[`border${side}Width`]) >= 1 &&
        !["none", "hidden"].includes(style[`border${side}Style`]) &&
        contrast(style[`border${side}Color`], back) >= 3,
    );
    if (!bordered && contrast(style.backgroundColor, back) < 3)
      out.push(button.dataset.testid ?? (button.getAttribute("aria-label") || button.textContent.trim()));
  }
  return [...new Set(out)];
};

// How a button looks beside a disabled one: text and edge colour, strength.
const looksOf = (selector) => {
  const look = (el) => {
    const style = getComputedStyle(el);
    return { color: style.color, edge: style.borderTopColor, opacity: style.opacity };
  };
  const disabled = document.createElement("button");
  disabled.disabled = true;
  disabled.textContent = "disabled";
  document.body.append(disabled);
  const looks = { busy: look(document.querySelector(selector)), disabled: look(disabled) };
  disabled.remove();
  return looks;
};

// Each busy state as the control, and the steps that leave it busy: the
// command it waits for has no answer, so it stays under way.
const BUSY = [
  {
    name: "Stop while the stop is under way",
    control: "live-stop",
    open: (look) => openLiveView(harness, { ...look, unsaved: false, rows: 0 }),
    press: async (page) => page.getByTestId("live-stop").click(),
  },
  {
    name: "Acknowledge while the start is under way",
    control: "consent-acknowledge",
    open: (look) => harness.openPage({ ...look, answers: DESKTOP_ANSWERS }),
    press: async (page) => {
      await page.getByTestId("setup-start").click();
      await page.getByTestId("consent-acknowledge").click();
    },
  },
  {
    name: "Delete while the deletion is under way",
    control: "past-delete",
    open: (look) =>
      harness.openPage({
        ...look,
        answers: { ...DESKTOP_ANSWERS, rara_list_meetings: ANSWERS.rara_list_meetings, rara_load_transcript: [] },
      }),
    press: async (page) => {
      await page.getByTestId("past-meeting-row").click();
      await page.getByTestId("past-delete").click();
      await page.getByTestId("past-delete-confirm").click();
    },
  },
];

describe("edges under a high-contrast theme", () => {
  eachLanguageAndTheme("every button on every screen and dialog keeps an edge", async ({ locale, colorScheme }) => {
    const { page, context } = await harness.openPage({ locale, colorScheme, answers: ANSWERS });
    await page.emulateMedia({ forcedColors: "active" });
    // The colours the theme brings fade in where a control fades its colours.
    await page.waitForFunction(() => document.getAnimations().length === 0);
    const edgeless = [];
    await walkEveryScreen(page, async (view) => {
      for (const button of await page.evaluate(withoutEdge, "button")) edgeless.push(`${view}: ${button}`);
    });
    assert.deepEqual(edgeless, []);
    await context.close();
  });

  eachLanguageAndTheme("the open lists of the microphone and the language keep an edge", async (look) => {
    const { page, context } = await harness.openPage({ ...look, answers: DESKTOP_ANSWERS });
    await page.emulateMedia({ forcedColors: "active" });
    await page.getByTestId("model-row-tiny").waitFor();
    const edgeless = [];
    for (const field of ["mic", "language"]) {
      await page.locator(`#${field}`).click();
      await page.locator(`#${field}-listbox`).waitFor();
      await page.waitForFunction(() => document.getAnimations().length === 0);
      edgeless.push(...(await page.evaluate(withoutEdge, "[role=listbox]")).map(() => field));
      await page.keyboard.press("Escape");
      await page.locator(`#${field}-listbox`).waitFor({ state: "detached" });
    }
    assert.deepEqual(edgeless, []);
    await context.close();
  });

  for (const busy of BUSY) {
    eachLanguageAndTheme(`${busy.name} looks like a disabled button`, async (look) => {
      const { page, context } = await busy.open(look);
      await page.emulateMedia({ forcedColors: "active" });
      await busy.press(page);
      await page.locator(`[data-testid="${busy.control}"][aria-disabled="true"]`).waitFor();
      await page.mouse.move(0, 0);
      const { busy: seen, disabled } = await page.evaluate(looksOf, `[data-testid="${busy.control}"]`);
      assert.deepEqual(seen, disabled);
      await context.close();
    });
  }
});
