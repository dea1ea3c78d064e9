// The built page in Debian's Chromium, served with the asset provider's
// headers: no policy violation, the plain-browser mode, language and theme,
// the pre-paint, and a whole session driven by scripted core events.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DESKTOP_ANSWERS, SESSION, segment, sessionState, shellOf, startBrowser } from "./fixtures.mjs";
import { basePolicy, pagePolicy, serveDist } from "./server.mjs";

const LIGHT = "rgb(249, 248, 247)";
const DARK = "rgb(42, 42, 42)";

let harness;

before(async () => {
  harness = await startBrowser();
});

after(() => harness?.close());

const openPage = (options) => harness.openPage(options);

const background = (page, selector = "body") =>
  page.evaluate((s) => getComputedStyle(document.querySelector(s)).backgroundColor, selector);

describe("the served page", () => {
  it("carries a policy with nonces and hashes and breaks none of it", async () => {
    const response = await fetch(harness.server.url);
    const policy = response.headers.get("content-security-policy");
    assert.match(policy, /script-src 'self' 'sha256-[A-Za-z0-9+/=]+'/);
    assert.match(policy, /style-src 'self' 'unsafe-inline' 'nonce-\d+'/);
    assert.doesNotMatch(await response.text(), /__ZUNA_STYLE_NONCE__/);

    const { page, context, violations } = await openPage({ answers: DESKTOP_ANSWERS });
    await page.getByTestId("setup-start").click();
    await page.getByTestId("announce-screen").waitFor();
    await page.getByRole("button", { name: "Dark appearance" }).click();
    assert.deepEqual(await violations(), []);
    await context.close();
  });

  it("the policy text is the application's own, extended", () => {
    const base = basePolicy(
      "x kContentSecurityPolicy =\n    \"default-src 'self'; \"\n    \"style-src 'unsafe-inline'\";",
    );
    assert.equal(
      pagePolicy(base, ["'sha256-a'"], ["'nonce-1'"]),
      "default-src 'self'; style-src 'unsafe-inline' 'self' 'nonce-1'; script-src 'self' 'sha256-a'",
    );
  });

  it("in a plain browser shows the setup screen read-only", async () => {
    const { page, context, violations } = await openPage();
    assert.equal(await page.getByTestId("app-root").getAttribute("data-desktop"), "false");
    assert.match(await page.getByTestId("desktop-required").innerText(), /Desktop runtime required/);
    assert.equal(await page.getByTestId("setup-start").isDisabled(), true);
    assert.equal(await page.getByTestId("past-meetings").count(), 0);
    assert.deepEqual(await violations(), []);
    await context.close();
  });

  it("starts in German for a German browser and switches language and theme", async () => {
    const { page, context } = await openPage({ locale: "de-CH", colorScheme: "dark" });
    assert.equal(await page.evaluate(() => document.documentElement.lang), "de");
    assert.equal(await page.getByTestId("setup-start").innerText(), "Sitzung starten");
    assert.equal(await background(page), DARK);

    await page.getByRole("button", { name: "Helles Erscheinungsbild" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "light");
    assert.equal(await background(page), LIGHT);
    await page.getByRole("button", { name: "Systemeinstellung folgen" }).click();
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-theme")), false);
    assert.equal(await background(page), DARK);

    await page.getByRole("button", { name: "EN", exact: true }).click();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    assert.equal(await page.getByTestId("setup-start").innerText(), "Start session");
    await context.close();
  });

  it("forced dark uses the dark tokens on a light system; danger text differs by theme, solid danger does not", async () => {
    const { page, context } = await openPage({ colorScheme: "light" });
    const token = (name) =>
      page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);
    assert.equal(await token("--zuna-danger"), "#ae2f2e");
    await page.getByRole("button", { name: "Dark appearance" }).click();
    assert.equal(await background(page), DARK);
    assert.equal(await token("--zuna-danger"), "#ec817e");
    assert.equal(await token("--zuna-danger-solid"), "#ae2f2e");
    assert.equal(await token("--zuna-shadow-lg"), "0 16px 40px #00000080, 0 4px 10px #00000059");
    await context.close();
  });

  it("paints the canvas before the style sheet and the scripts arrive", async () => {
    const held = await serveDist({ holdAssets: true });
    const context = await harness.browser.newContext({ colorScheme: "dark" });
    const page = await context.newPage();
    await page.goto(held.url, { waitUntil: "commit" });
    await page.waitForFunction(() => document.body !== null);
    assert.equal(await background(page), DARK);
    assert.equal(
      await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--zuna-canvas")),
      "",
    );
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "light"));
    assert.equal(await background(page), LIGHT);
    await page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await page.emulateMedia({ colorScheme: "light" });
    assert.equal(await background(page), DARK);
    held.release();
    await context.close();
    await held.close();
  });
});

describe("a session with scripted core events", () => {
  it("goes from setup through the announcement and the live view to the final transcript", async () => {
    const { page, context, violations } = await openPage({ answers: DESKTOP_ANSWERS });
    const { emit, settle } = shellOf(page);

    await page.getByTestId("setup-start").click();
    await page.getByTestId("consent-acknowledge").click();
    await page.waitForFunction(() => window.__calls.some((c) => c.command === "rara_start_session"));
    const start = await page.evaluate(() => window.__calls.find((c) => c.command === "rara_start_session").args.args);
    assert.equal(start.modelId, "tiny");
    assert.equal(start.language, null);
    assert.equal(start.consent.announceVersion, "local-v1");
    assert.ok(start.consent.acknowledgedAtMs >= start.consent.announceShownAtMs);

    await settle("rara_start_session", {
      sessionId: SESSION,
      micActive: true,
      systemActive: true,
      persistenceAvailable: true,
      persistenceError: null,
    });
    await page.getByTestId("recording-bar").waitFor();
    await page.getByText("Listening…").waitFor();

    await emit("rara://transcript-segment", segment(1200, 3400, "self", "<img src=x onerror=alert(1)> Guten Morgen"));
    await emit("rara://transcript-segment", segment(4000, 6000, "remote", "Hallo zusammen"));
    await page.getByText("Hallo zusammen").waitFor();
    assert.equal(await page.locator("#root img").count(), 0);

    await page.getByTestId("live-stop").click();
    await emit("rara://session-state", {
      sessionId: SESSION,
      state: "finishing",
      micActive: false,
      systemActive: false,
    });
    await page.getByTestId("finishing-panel").waitFor();
    await emit("rara://drain-progress", {
      sessionId: SESSION,
      pendingWindows: 2,
      pendingAudioMs: 125000,
      etaMs: 40000,
      converging: true,
    });
    await page.getByTestId("finishing-remaining").getByText("2 min").waitFor();
    await emit("rara://session-state", sessionState("stopped"));
    await settle("rara_stop_session", {
      segments: [
        segment(1200, 3400, "self", "Guten Morgen"),
        segment(4000, 6000, "remote", "Hallo zusammen"),
        segment(6000, 9000, "mixed", "", "gap", "sttStalled"),
      ],
      complete: false,
    });
    await page.getByTestId("final-screen").waitFor();
    assert.match(await page.getByTestId("transcript-incomplete").innerText(), /Part of this meeting is missing/);
    assert.equal(await page.getByTestId("transcript-gap").count(), 1);
    assert.deepEqual(await violations(), []);

    await page.getByTestId("final-new-session").click();
    await page.getByTestId("setup-form").waitFor();
    await context.close();
  });
});
