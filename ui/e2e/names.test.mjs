// What assistive technology calls the microphone list and the recording
// clock, read from Chromium's own accessibility tree in both languages: each
// is named by what it is for, and its value is still there to be heard.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { openLiveView } from "./cases.mjs";
import { DESKTOP_ANSWERS, startBrowser } from "./fixtures.mjs";

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

// Each node of the accessibility tree with `role`: its name, its value and
// the text of the nodes inside it.
async function nodesOf(page, role) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const textIn = (node) =>
    (node.childIds ?? [])
      .map((id) => byId.get(id))
      .map((child) => (child.role?.value === "StaticText" ? child.name.value : textIn(child)))
      .join("");
  return nodes
    .filter((n) => !n.ignored && n.role?.value === role)
    .map((n) => ({ name: n.name?.value ?? "", value: n.value?.value ?? null, text: textIn(n) }));
}

const LANGUAGES = [
  { locale: "en-US", field: "Microphone", chosen: "System default", clock: "Recording time" },
  { locale: "de-DE", field: "Mikrofon", chosen: "Systemstandard", clock: "Aufnahmedauer" },
];

describe("names in the accessibility tree", () => {
  for (const { locale, field, chosen, clock } of LANGUAGES) {
    it(`the open microphone list is named by its field, its button holds the choice (${locale})`, async () => {
      const { page, context } = await harness.openPage({ locale, answers: DESKTOP_ANSWERS });
      await page.locator("#mic").click();
      await page.locator("#mic-listbox").waitFor();
      const [list] = await nodesOf(page, "listbox");
      assert.equal(list.name, field);
      const button = (await nodesOf(page, "combobox")).find((c) => c.name === field);
      assert.equal(button?.value, chosen);
      await context.close();
    });

    it(`the recording clock is named, its time read inside it (${locale})`, async () => {
      const { page, context } = await openLiveView(harness, { locale, colorScheme: "light", unsaved: false, rows: 0 });
      const timers = await nodesOf(page, "timer");
      assert.equal(timers.length, 1);
      assert.equal(timers[0].name, clock);
      assert.match(timers[0].text, /^\d+:\d\d$/);
      await context.close();
    });
  }
});
