import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ModelListEntry, StartRequest } from "../app/types";
import { interfaceTexts } from "../i18n/texts";
import { installFakeShell, model, removeFakeShell, settle } from "../test/fakeShell";
import { drawFrame, InPage, watchSpoken } from "../test/InPage";
import { defaultModelId, SetupForm } from "./SetupForm";

const en = interfaceTexts.en;

const ids = (...entries: [string, ModelListEntry["status"]][]) =>
  entries.map(([id, status]) => model(id, status) as ModelListEntry);

describe("defaultModelId", () => {
  it.each([
    [[], null],
    [ids(["tiny", "notDownloaded"], ["base", "notDownloaded"], ["small", "notDownloaded"]), "base"],
    [ids(["tiny", "notDownloaded"], ["base", "partial"], ["small", "downloaded"]), "small"],
    [ids(["tiny", "downloaded"], ["base", "notDownloaded"], ["small", "downloaded"]), "tiny"],
    [ids(["tiny", "notDownloaded"], ["base", "downloaded"], ["base-q5_1", "downloaded"]), "base"],
  ])("%#", (models, expected) => expect(defaultModelId(models)).toBe(expected));
});

type Fake = ReturnType<typeof installFakeShell>;

async function renderForm(
  models: unknown[],
  devices: unknown[] = [
    { name: "Speakers", kind: "output" },
    { name: "USB Mic", kind: "input" },
  ],
  onStart = vi.fn(),
): Promise<{ fake: Fake; onStart: typeof onStart }> {
  const fake = installFakeShell({
    rara_list_models: () => models,
    rara_list_devices: () => devices,
    rara_probe_state: () => ({ phase: { phase: "idle" }, verdict: null }),
    rara_start_probe: () => null,
  });
  render(
    <InPage>
      <SetupForm desktop onStart={onStart} />
    </InPage>,
  );
  await settle();
  return { fake, onStart };
}

const startButton = () => screen.getByTestId<HTMLButtonElement>("setup-start");

afterEach(() => removeFakeShell());

describe("SetupForm", () => {
  it("the model rows are one radio group: one Tab stop, arrows move the choice and focus, Download beside the radio", async () => {
    await renderForm([
      model("tiny", "downloaded", 74),
      model("base", "notDownloaded", 142),
      model("small", "notDownloaded", 466),
    ]);
    const radios = screen.getAllByRole("radio");
    const tabStops = () => radios.filter((r) => r.tabIndex === 0).map((r) => r.dataset.testid);
    expect(tabStops()).toEqual(["model-row-tiny"]);
    radios[0].focus();

    const cases: [string, string][] = [
      ["ArrowDown", "base"],
      ["ArrowRight", "small"],
      ["ArrowDown", "tiny"],
      ["ArrowUp", "small"],
      ["ArrowLeft", "base"],
    ];
    for (const [key, expected] of cases) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(screen.getByRole("radio", { checked: true }).dataset.testid).toBe(`model-row-${expected}`);
      expect(document.activeElement).toBe(screen.getByTestId(`model-row-${expected}`));
      expect(tabStops()).toEqual([`model-row-${expected}`]);
    }
    const download = screen.getByTestId("setup-download");
    expect(download.closest('[role="radio"]')).toBeNull();
    expect(download.closest('[role="radiogroup"]')).not.toBeNull();
  });

  it("first start with nothing on disk: base selected, download offered, Start disabled", async () => {
    await renderForm([
      model("tiny", "notDownloaded", 74),
      model("base", "notDownloaded", 142),
      model("large-v3", "notDownloaded", 2951),
    ]);
    expect(screen.getByRole("radio", { checked: true }).textContent).toContain("base");
    expect(screen.getByTestId("model-row-base").textContent).toContain("Not downloaded");
    expect(screen.getByTestId("model-row-base").textContent).toContain("Recommended");
    expect(screen.getByTestId("model-row-large-v3").textContent).not.toContain("Recommended");
    expect(screen.getByTestId("model-size-large-v3").textContent).toBe("2.9 GB");
    expect(screen.getByTestId("setup-download").textContent).toBe("Download model");
    expect(screen.getByTestId("setup-model-required")).toBeTruthy();
    expect(startButton().disabled).toBe(true);
  });

  it("downloads with progress, refreshes the list, and then allows Start with the choices", async () => {
    const models = [model("tiny"), model("base")];
    const { fake, onStart } = await renderForm(models);
    screen.getByTestId("setup-download").focus();
    fireEvent.click(screen.getByTestId("setup-download"));
    expect(fake.calls("rara_download_model")).toEqual([{ modelId: "base" }]);
    expect(screen.getByTestId("download-phase-label").textContent).toBe("Downloading…");
    expect(document.activeElement).toBe(screen.getByRole("progressbar"));

    await fake.emit("rara://model-progress", {
      modelId: "base",
      phase: "weights",
      downloadedBytes: 125_829_120,
      totalBytes: 488_636_416,
    });
    expect(screen.getByTestId("download-phase-label").textContent).toBe("Downloading model… 120 MB / 466 MB (26%)");
    expect(screen.getByTestId("download-bar-base").getAttribute("width")).toBe("26");
    await fake.emit("rara://model-progress", {
      modelId: "base",
      phase: "weights",
      downloadedBytes: 600,
      totalBytes: 500,
    });
    expect(screen.getByTestId("download-phase-label").textContent).toContain("(100%)");
    await fake.emit("rara://model-progress", {
      modelId: "base",
      phase: "weights",
      downloadedBytes: 10_485_760,
      totalBytes: null,
    });
    expect(screen.getByTestId("download-phase-label").textContent).toBe("Downloading model… 10.0 MB");
    expect(screen.getByTestId("download-bar-base").getAttribute("width")).toBe("0");
    expect(screen.getByRole("progressbar").hasAttribute("aria-valuenow")).toBe(false);

    // Another row shows no progress and its download waits for this one.
    fireEvent.click(screen.getByTestId("model-row-tiny"));
    expect(screen.queryByTestId("download-phase-label")).toBeNull();
    expect(screen.getByTestId<HTMLButtonElement>("setup-download").disabled).toBe(true);
    fireEvent.click(screen.getByTestId("model-row-base"));

    models[1] = model("base", "downloaded");
    fake.take("rara_download_model").resolve(null);
    await settle();
    expect(fake.calls("rara_list_models")).toHaveLength(2);
    expect(screen.getByTestId("model-row-base").textContent).toContain("Downloaded");
    expect(document.activeElement).toBe(screen.getByTestId("model-row-base"));
    expect(startButton().disabled).toBe(false);

    fireEvent.click(screen.getByRole("switch"));
    fireEvent.click(startButton());
    expect(onStart).toHaveBeenCalledWith({
      modelId: "base",
      microphone: null,
      systemAudio: false,
      language: "auto",
    } satisfies StartRequest);
  });

  it("a failed download shows the short notice, not the core's text", async () => {
    const { fake } = await renderForm([model("base", "partial")]);
    expect(screen.getByTestId("model-row-base").textContent).toContain("Partially downloaded");
    screen.getByTestId("setup-download").focus();
    fireEvent.click(screen.getByTestId("setup-download"));
    fake.take("rara_download_model").reject("download already in progress for model `base`");
    await settle();
    expect(screen.getByTestId("setup-download-failed").textContent).toBe("Download failed");
    expect(document.body.textContent).not.toContain("already in progress");
    // Focus comes back to Download, which now names the failure.
    const download = screen.getByTestId("setup-download");
    expect(document.activeElement).toBe(download);
    expect(download.getAttribute("aria-describedby")).toBe("setup-download-failed");
  });

  // Where focus lands tells the outcome (the row's status, the button's
  // description); focus the user moved elsewhere stays, and the outcome is
  // said instead.
  it.each([
    [true, false, []],
    [true, true, ["base: Downloaded"]],
    [false, false, []],
    [false, true, ["base: Download failed"]],
  ])("a download that succeeds (%s), focus moved on by the user (%s): says %o", async (succeeds, moved, said) => {
    const models = [model("base")];
    const { fake } = await renderForm(models);
    const spoken = watchSpoken();
    screen.getByTestId("setup-download").focus();
    fireEvent.click(screen.getByTestId("setup-download"));
    const elsewhere = screen.getByRole("switch");
    if (moved) elsewhere.focus();
    const call = fake.take("rara_download_model");
    if (succeeds) {
      models[0] = model("base", "downloaded");
      call.resolve(null);
    } else call.reject("download failed with HTTP status 503");
    await settle();
    const landing = screen.getByTestId(succeeds ? "model-row-base" : "setup-download");
    expect(document.activeElement).toBe(moved ? elsewhere : landing);
    expect(spoken()).toEqual({ polite: said, urgent: [] });
  });

  it("offers input devices only, and says when there is none", async () => {
    await renderForm([model("base", "downloaded")], [{ name: "Speakers", kind: "output" }]);
    fireEvent.click(screen.getByRole("combobox", { name: "Microphone" }));
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["System default"]);
    expect(screen.getByTestId("setup-no-mics").textContent).toBe("No input devices found.");
    expect(startButton().disabled).toBe(false);
  });

  it("a failed load shows Retry, which loads again", async () => {
    let fail = true;
    const fake = installFakeShell({
      rara_list_models: () => {
        if (fail) throw "store unavailable";
        return [model("base", "downloaded")];
      },
      rara_list_devices: () => [],
      rara_probe_state: () => ({ phase: { phase: "idle" }, verdict: null }),
      rara_start_probe: () => null,
    });
    render(
      <InPage>
        <SetupForm desktop onStart={() => undefined} />
      </InPage>,
    );
    const spoken = watchSpoken();
    const utterance = () => screen.getByTestId("spoken-polite").firstElementChild;
    await settle();
    expect(screen.getByTestId("setup-load-failed").textContent).toContain("Could not load devices or models");
    expect(startButton().disabled).toBe(true);
    // Retry's name does not tell the failure, so each failure is said.
    expect(spoken()).toEqual({ polite: [en["setup.loadFailed"]], urgent: [] });
    const first = utterance();
    await drawFrame();
    // Focus follows Retry to its outcome: Retry again after another
    // failure, then the chosen model.
    screen.getByTestId("setup-retry").focus();
    fireEvent.click(screen.getByTestId("setup-retry"));
    await settle();
    expect(document.activeElement).toBe(screen.getByTestId("setup-retry"));
    expect(spoken()).toEqual({ polite: [en["setup.loadFailed"]], urgent: [] });
    expect(utterance()).not.toBe(first);
    const second = utterance();
    fail = false;
    fireEvent.click(screen.getByTestId("setup-retry"));
    await settle();
    expect(screen.queryByTestId("setup-load-failed")).toBeNull();
    expect(startButton().disabled).toBe(false);
    expect(document.activeElement).toBe(screen.getByTestId("model-row-base"));
    expect(utterance()).toBe(second);
    expect(fake.calls("rara_list_models")).toHaveLength(3);
  });

  it("starts the probe for a downloaded model without a verdict, shows its phases, and starts anyway", async () => {
    const { fake, onStart } = await renderForm([model("tiny"), model("base", "downloaded")]);
    expect(fake.calls("rara_start_probe")).toEqual([{ modelId: "base" }]);
    expect(screen.queryByTestId("capability-probe")).toBeNull();
    await fake.emit("rara://probe-progress", { phase: "measuring", pass: 2, of: 4 });
    expect(screen.getByTestId("probe-phase").textContent).toBe("Measuring · Pass 2 / 4");
    fireEvent.click(screen.getByTestId("model-row-tiny"));
    fireEvent.click(screen.getByTestId("probe-try-anyway"));
    expect(onStart).toHaveBeenCalledWith({ modelId: "tiny", microphone: null, systemAudio: true, language: "auto" });
  });

  it("says how a probe run ended: the suggestion for the selected model, or that it did not finish", async () => {
    const verdict = (measuredAtMs: number, suggestedModel: string | null, fasterAlternative: string | null) => ({
      modelId: "base",
      measuredAtMs,
      bucket: { suggestedModel, fasterAlternative, reasons: [] },
      conditions: { conditions: "quiet", waitedMs: 0 },
      projectionMedian: null,
      projectionWorst: null,
      passes: null,
      isUpperBound: true,
      speechRatioIsEstimated: true,
      network: { network: "not_measured" },
    });
    let probe = { phase: { phase: "done" }, verdict: verdict(1, "tiny", null) };
    const { fake } = await renderForm([model("tiny", "downloaded"), model("base", "downloaded")]);
    fake.handlers.rara_probe_state = () => probe;
    const spoken = watchSpoken();
    const utterance = () => screen.getByTestId("spoken-polite").firstElementChild;
    const run = async (ending: unknown[]) => {
      await fake.emit("rara://probe-progress", { phase: "readingMachine" });
      for (const phase of ending) {
        await fake.emit("rara://probe-progress", phase);
        await settle();
      }
    };

    // The verdict the page finds stored at its start is no news.
    await fake.emit("rara://probe-progress", { phase: "done" });
    await settle();
    expect(screen.getByTestId("probe-suggested-model").textContent).toBe("tiny");
    expect(spoken().polite).toEqual([]);

    // "done" before the new verdict is stored brings the old one again.
    await run([{ phase: "done" }]);
    expect(spoken().polite).toEqual([]);
    probe = { phase: { phase: "done" }, verdict: verdict(2, "base", "tiny") };
    await run([{ phase: "done" }]);
    expect(spoken().polite).toEqual([
      `${en["probe.title"]}: ${en["probe.phase.done"]}`,
      `${en["probe.suggestion"]}: base`,
      `${en["probe.alternative"]}: tiny`,
    ]);
    await drawFrame();

    await run([{ phase: "failed", why: "no weights" }, { phase: "done" }]);
    expect(spoken().polite).toEqual([`${en["probe.title"]}: ${en["probe.phase.failed"]}`]);
    const failed = utterance();

    // A verdict for a model no longer chosen is not shown, nor said; nor is
    // the one the panel shows on choosing that model again.
    await fake.emit("rara://probe-progress", { phase: "measuring", pass: 1, of: 4 });
    fireEvent.click(screen.getByTestId("model-row-tiny"));
    probe = { phase: { phase: "done" }, verdict: verdict(3, null, null) };
    await run([{ phase: "done" }]);
    fireEvent.click(screen.getByTestId("model-row-base"));
    await settle();
    expect(screen.getByTestId("probe-suggestion").textContent).toBe(en["probe.suggestionNone"] + en["probe.why"]);
    expect(utterance()).toBe(failed);
  });

  it("outside the desktop calls nothing and cannot start", async () => {
    const fake = installFakeShell();
    render(
      <InPage>
        <SetupForm desktop={false} onStart={() => undefined} />
      </InPage>,
    );
    await settle();
    expect(fake.shell.invoke).not.toHaveBeenCalled();
    expect(screen.getByText("No models available.")).toBeTruthy();
    expect(startButton().disabled).toBe(true);
  });
});
