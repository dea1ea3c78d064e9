// What the browser tests share: the browser and the served page, a page
// opened in a given language and theme (with or without the scripted shell),
// and the core's answers for an ordinary desktop.
import { launchChromium, watchViolations } from "./browser.mjs";
import { installMockShell } from "./mockShell.mjs";
import { serveDist } from "./server.mjs";

export const SESSION = "rara-1765940000000-1";

// One transcript row as the core sends it, in an event or a stop answer.
export const segment = (startMs, endMs, channel, text, kind = "speech", reason = null) => ({
  sessionId: SESSION,
  startMs,
  endMs,
  channel,
  text,
  kind,
  reason,
});

// A session state event of the scripted session, its streams off.
export const sessionState = (state) => ({ sessionId: SESSION, state, micActive: false, systemActive: false });

const model = (id, status) => ({
  id,
  displayName: id,
  sizeMb: 74,
  encoderSizeMb: null,
  totalDownloadMb: 74,
  remainingDownloadMb: status === "downloaded" ? 0 : 74,
  status,
  coreMlEncoder: "notApplicable",
});

export const DESKTOP_ANSWERS = {
  rara_list_models: [model("tiny", "downloaded"), model("base", "notDownloaded")],
  rara_list_devices: [{ name: "Built-in Audio Analog Stereo", kind: "input" }],
  rara_list_meetings: [],
  rara_probe_state: { phase: { phase: "idle" }, verdict: null },
  rara_start_probe: null,
  rara_install_id: "0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c",
};

export async function startBrowser() {
  const browser = await launchChromium();
  const server = await serveDist();
  return {
    browser,
    server,
    async openPage({ locale = "en-US", colorScheme = "light", answers = null, viewport } = {}) {
      const context = await browser.newContext({ locale, colorScheme, ...(viewport ? { viewport } : {}) });
      const page = await context.newPage();
      const violations = await watchViolations(page);
      if (answers) await page.addInitScript(installMockShell, answers);
      await page.goto(server.url);
      await page.getByTestId("app-root").waitFor();
      return { page, context, violations };
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// The scripted shell's levers: deliver a core event, settle a waiting command
// (`settleOnceCalled` first waits for the page to make the call).
export const shellOf = (page) => ({
  emit: (event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]),
  settle: (command, value, failed = false) =>
    page.evaluate(([c, v, f]) => window.__settle(c, v, f), [command, value, failed]),
  async settleOnceCalled(command, value, failed = false) {
    await page.waitForFunction((c) => window.__waiting(c) > 0, command);
    await page.evaluate(([c, v, f]) => window.__settle(c, v, f), [command, value, failed]);
  },
  requestClose: () => page.evaluate(() => window.__requestClose()),
});
