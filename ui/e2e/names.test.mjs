// What assistive technology calls the microphone list and the recording
// clock, read from Chromium's own accessibility tree in both languages: each
// is named by what it is for, and its value is still there to be heard. Each
// alert dialog is named by its title and described by its body, so the
// warning is read with the button that has focus.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { openLiveView } from "./cases.mjs";
import { ANSWERS } from "./everyScreen.mjs";
import { DESKTOP_ANSWERS, sessionState, shellOf, startBrowser } from "./fixtures.mjs";

let harness;
before(async () => {
  harness = await startBrowser();
});
after(() => harness?.close());

// Each node of the accessibility tree with `role`: its name, its value, its
// description and the text of the nodes inside it.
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
    .map((n) => ({
      name: n.name?.value ?? "",
      value: n.value?.value ?? null,
      description: n.description?.value ?? "",
      text: textIn(n),
    }));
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

// The open alert dialog as assistive technology gets it, beside its title
// and body as the page shows them.
async function alertDialog(page) {
  const shown = page.locator("dialog[open]").last();
  const [title, body] = await Promise.all([
    shown.locator("h2").textContent(),
    shown.locator("h2 + div").evaluate((el) => el.innerText.replace(/\s+/g, " ").trim()),
  ]);
  const [node] = await nodesOf(page, "alertdialog");
  return { node: { name: node?.name, description: node?.description.replace(/\s+/g, " ").trim() }, title, body };
}

describe("alert dialogs in the accessibility tree", () => {
  for (const { locale } of LANGUAGES) {
    it(`are named by their title and described by their body (${locale})`, async () => {
      const { page, context } = await harness.openPage({ locale, answers: ANSWERS });
      const { emit, requestClose } = shellOf(page);
      const seen = [];
      const look = async (name, open, close) => {
        await open();
        await page.locator("dialog[open]").last().waitFor();
        const { node, title, body } = await alertDialog(page);
        assert.ok(body.length > 20, `${name}: the body is "${body}"`);
        if (node.name !== title || node.description !== body) seen.push({ name, node, title, body });
        await close();
      };

      await page.getByTestId("past-meeting-row").click();
      await look(
        "delete",
        () => page.getByTestId("past-delete").click(),
        () => page.getByTestId("past-delete-cancel").click(),
      );
      await page.getByTestId("past-back").click();
      await page.getByTestId("setup-start").click();
      await page.getByTestId("consent-acknowledge").click();
      await page.getByTestId("recording-bar").waitFor();
      const cancelObjection = () => page.locator("dialog[open] [data-autofocus]").click();
      await look("objection, live", () => page.getByTestId("live-object").click(), cancelObjection);
      await look("quit guard", requestClose, () => page.getByTestId("quit-cancel").click());
      await page.getByTestId("live-stop").click();
      await emit("rara://session-state", sessionState("finishing"));
      await page.getByTestId("finishing-panel").waitFor();
      await look(
        "objection, finishing",
        () => page.getByTestId("finishing-object").click(),
        () => page.getByTestId("finishing-object-cancel").click(),
      );
      assert.deepEqual(seen, []);
      await context.close();
    });
  }
});
