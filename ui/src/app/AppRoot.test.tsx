import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { I18nProvider } from "../i18n/I18nProvider";
import { initialLanguage, type Language } from "../i18n/language";
import { interfaceTexts, type TextKey } from "../i18n/texts";
import { installFakeShell, model, removeFakeShell, settle } from "../test/fakeShell";
import { drawFrame, watchSpoken } from "../test/InPage";
import { AppRoot, classifyStopError } from "./AppRoot";

const SESSION = "rara-1700000000000-1";
const started = (over: Record<string, unknown> = {}) => ({
  sessionId: SESSION,
  micActive: true,
  systemActive: false,
  persistenceAvailable: true,
  persistenceError: null,
  ...over,
});
const seg = (startMs: number, text: string, sessionId = SESSION) => ({
  sessionId,
  startMs,
  endMs: startMs + 1000,
  channel: "self",
  text,
  kind: "speech",
  reason: null,
});
const state = (s: string, over: Record<string, unknown> = {}) => ({
  sessionId: SESSION,
  state: s,
  micActive: false,
  systemActive: false,
  ...over,
});

type Fake = ReturnType<typeof installFakeShell>;
let fake: Fake;
let clock = 1_000_000;

function setupShell() {
  fake = installFakeShell({
    rara_list_models: () => [model("tiny"), model("base", "downloaded")],
    rara_list_devices: () => [{ name: "Headset", kind: "input" }],
    rara_list_meetings: () => [],
    rara_probe_state: () => ({ phase: { phase: "idle" }, verdict: null }),
    rara_start_probe: () => null,
    rara_install_id: () => "0f8a7b3c-1d2e-4f5a-8b6c-7d8e9f0a1b2c",
  });
}

async function renderApp(desktop = true, lang: Language = "en") {
  render(
    <I18nProvider initial={lang}>
      <AppRoot desktop={desktop} now={() => clock} />
    </I18nProvider>,
  );
  await settle();
}

const screenName = () => screen.getByTestId("app-root").dataset.screen;
const click = (testId: string) => fireEvent.click(screen.getByTestId(testId));

async function goLive(result = started()) {
  click("setup-start");
  expect(screenName()).toBe("announce");
  clock += 3000;
  click("consent-acknowledge");
  fake.take("rara_start_session").resolve(result);
  await settle();
  expect(screenName()).toBe("live");
}

beforeEach(() => {
  vi.useFakeTimers();
  clock = 1_000_000;
  document.documentElement.removeAttribute("data-theme");
  setupShell();
});

afterEach(() => {
  vi.useRealTimers();
  removeFakeShell();
});

describe("in a plain browser", () => {
  it("shows the setup screen with the notice, subscribes to nothing and cannot start", async () => {
    removeFakeShell();
    await renderApp(false);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("zuna Meetings");
    expect(screen.getByTestId("app-root").dataset.desktop).toBe("false");
    expect(screen.getByTestId("desktop-required").textContent).toContain("Desktop runtime required");
    expect(screen.getByTestId<HTMLButtonElement>("setup-start").disabled).toBe(true);
    expect(screen.queryByTestId("past-meetings")).toBeNull();
    expect(screen.getByTestId("about-installation").textContent).not.toContain("Installation ID");
  });
});

describe("a session from start to final", () => {
  it("announces, starts with the consent, follows its own events, stops and shows the core's answer", async () => {
    await renderApp();
    expect(fake.listenerCount("rara://session-state")).toBe(1);
    await goLive();

    const [args] = fake.calls("rara_start_session") as { args: Record<string, unknown> }[];
    expect(args.args).toEqual({
      microphone: null,
      systemAudio: true,
      modelId: "base",
      language: null,
      consent: { announceVersion: "local-v1", announceShownAtMs: 1_000_000, acknowledgedAtMs: 1_003_000 },
    });
    expect(screen.getByTestId("live-session").textContent).toContain("Mic: on");
    expect(screen.getByTestId("live-session").textContent).toContain("System audio: off");
    expect(screen.getByText("Listening…")).toBeTruthy();

    await fake.emit("rara://transcript-segment", seg(0, "from an older session", "rara-1-0"));
    await fake.emit("rara://transcript-segment", seg(1000, "Hello there"));
    await fake.emit("rara://session-state", state("running", { micActive: true, systemActive: true }));
    await fake.emit("rara://session-state", state("stopped", { sessionId: "rara-1-0" }));
    expect(screen.queryByText("from an older session")).toBeNull();
    expect(screen.getByText("Hello there")).toBeTruthy();
    expect(screen.getByTestId("live-session").textContent).toContain("System audio: on");
    expect(screenName()).toBe("live");

    click("live-stop");
    click("live-stop");
    expect(fake.calls("rara_stop_session")).toEqual([{ sessionId: SESSION }]);
    expect(screen.getByTestId("live-stop").getAttribute("aria-disabled")).toBe("true");

    await fake.emit("rara://session-state", state("finishing"));
    expect(screenName()).toBe("finishing");
    await fake.emit("rara://drain-progress", {
      sessionId: SESSION,
      pendingWindows: 1,
      pendingAudioMs: 90_000,
      etaMs: 30_000,
      converging: true,
    });
    expect(screen.getByTestId("finishing-remaining").textContent).toContain("1 min");

    fake.take("rara_stop_session").resolve({ segments: [seg(1000, "Hello there, final")], complete: true });
    await settle();
    expect(screenName()).toBe("final");
    expect(screen.getByText("Hello there, final")).toBeTruthy();
    expect(screen.queryByTestId("transcript-incomplete")).toBeNull();

    click("final-new-session");
    expect(screenName()).toBe("setup");
    await settle();
    expect(screen.getByTestId<HTMLButtonElement>("setup-start").disabled).toBe(false);
  });

  it("sends the language and the chosen microphone, and shows a refused start with the core's text", async () => {
    await renderApp();
    fireEvent.click(screen.getByRole("combobox", { name: "Microphone" }));
    fireEvent.click(screen.getByRole("option", { name: "Headset" }));
    fireEvent.click(screen.getByRole("combobox", { name: "Transcription language" }));
    fireEvent.click(screen.getByRole("option", { name: "German" }));
    click("setup-start");
    click("consent-acknowledge");
    expect(screen.getByTestId("consent-acknowledge").getAttribute("aria-disabled")).toBe("true");
    expect(screen.getByTestId<HTMLButtonElement>("consent-cancel").disabled).toBe(true);
    const call = fake.take("rara_start_session");
    expect(call.args.args).toMatchObject({ microphone: "Headset", language: "de" });
    const spoken = watchSpoken();
    call.reject("a capture session is already running — stop it first");
    await settle();
    expect(screenName()).toBe("failed");
    expect(screen.getByTestId("failed-message").textContent).toBe(
      "a capture session is already running — stop it first",
    );
    // Focus names the failure; the reason is said.
    expect(document.activeElement?.textContent).toBe("Session failed");
    expect(spoken()).toEqual({
      polite: ["The capture session ended with an error.", "a capture session is already running — stop it first"],
      urgent: [],
    });
    click("failed-screen"); // clicking the panel itself does nothing
    fireEvent.click(screen.getByText("Back to setup"));
    expect(screenName()).toBe("setup");
  });

  it("cancel on the announcement returns to a fresh setup form", async () => {
    await renderApp();
    click("setup-start");
    click("consent-cancel");
    expect(screenName()).toBe("setup");
    await settle();
    expect(fake.calls("rara_list_models")).toHaveLength(2);
    expect(fake.calls("rara_start_session")).toHaveLength(0);
  });
});

describe("a deletion that outlives the saved meetings", () => {
  it.each([
    [
      { existed: true, bytesDestroyed: false, residueReason: "the log still holds 2 page(s)" },
      "urgent",
      "past-delete-residue",
    ],
    [{ existed: true, bytesDestroyed: true, residueReason: null }, "polite", "past-deleted"],
  ] as const)(
    "is said in the announcement when it settles there, and shown on the list without the meeting on coming back (%o)",
    async (outcome, region, banner) => {
      let meetings = [{ id: "m1", startedAtMs: 1_765_000_000_000, endedAtMs: null, segmentCount: 1, complete: true }];
      fake.handlers.rara_list_meetings = () => meetings;
      fake.handlers.rara_load_transcript = () => [];
      await renderApp();
      click("past-meeting-row");
      await settle();
      click("past-delete");
      click("past-delete-confirm");
      click("past-back");
      click("setup-start");
      expect(screenName()).toBe("announce");
      const announcement = watchSpoken({ of: "dialog" });
      meetings = [];
      fake.take("rara_purge_meeting").resolve(outcome);
      await settle();
      const title = interfaceTexts.en[region === "urgent" ? "past.deletedResidueTitle" : "past.deletedTitle"];
      expect(announcement()[region][0]).toBe(title);

      click("consent-cancel");
      await settle();
      expect(screen.getByTestId(banner).textContent).toContain(title);
      expect(screen.getByTestId("past-meetings-empty")).toBeTruthy();
    },
  );
});

describe("the end of a session without the stop answer", () => {
  it.each([
    [false, "unconfirmed", "Transcript not confirmed"],
    [true, "incomplete", "Part of this meeting is missing"],
  ])("a 'stopped' state starts a 5 s wait (stalled %s) and then shows the live rows", async (stalled, _kind, title) => {
    await renderApp();
    await goLive();
    const spoken = watchSpoken();
    await fake.emit("rara://transcript-segment", seg(0, "live row"));
    click("live-stop");
    if (stalled) await fake.emit("rara://session-state", state("stalled"));
    await fake.emit("rara://session-state", state("stopped"));
    await act(async () => vi.advanceTimersByTimeAsync(4999));
    expect(screenName()).toBe("live");
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(screenName()).toBe("final");
    expect(screen.getByTestId("transcript-incomplete").textContent).toContain(title);
    expect(screen.getByText("live row")).toBeTruthy();
    // The banner comes with the screen; the page's region, there all along,
    // says it.
    expect(spoken()).toMatchObject({ polite: [title, expect.any(String)], urgent: [] });

    // The answer that still arrives replaces the rows with the core's.
    fake.take("rara_stop_session").resolve({ segments: [seg(0, "core row")], complete: true });
    await settle();
    expect(screen.getByText("core row")).toBeTruthy();
    expect(screen.queryByTestId("transcript-incomplete")).toBeNull();
  });

  it("an answer within the wait wins", async () => {
    await renderApp();
    await goLive();
    click("live-stop");
    await fake.emit("rara://session-state", state("stopped"));
    fake.take("rara_stop_session").resolve({ segments: [], complete: false });
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(6000));
    expect(screenName()).toBe("final");
    expect(screen.getByTestId("transcript-incomplete").textContent).toContain("Part of this meeting is missing");
    expect(screen.getByText("No speech was transcribed in this session.")).toBeTruthy();
  });

  it("a 'stopped' state with no stop in flight ends at once; 'failed' shows the failed screen", async () => {
    await renderApp();
    await goLive();
    await fake.emit("rara://session-state", state("stopped"));
    expect(screenName()).toBe("final");
    click("final-new-session");
    await settle();
    await goLive();
    const spoken = watchSpoken();
    await drawFrame();
    await fake.emit("rara://session-state", state("failed"));
    expect(screenName()).toBe("failed");
    expect(screen.queryByTestId("failed-message")).toBeNull();
    expect(spoken()).toEqual({ polite: ["The capture session ended with an error."], urgent: [] });
  });
});

describe("stop failures", () => {
  it.each([
    ["session `x` was objected to while it was finishing — the transcript was discarded", "discarded"],
    ["session `x` is finishing — wait for it to end, or object to it", "live"],
    ["no active capture session", "failed"],
  ])("%s -> %s", async (error, next) => {
    await renderApp();
    await goLive();
    click("live-stop");
    fake.take("rara_stop_session").reject(error);
    await settle();
    expect(screenName()).toBe(next);
    if (next === "discarded")
      expect(screen.getByTestId("discarded-title").textContent).toBe("Objection honored — destruction not verified");
    if (next === "failed") expect(screen.getByTestId("failed-message").textContent).toBe(error);
    if (next === "live") expect(screen.getByTestId<HTMLButtonElement>("live-stop").disabled).toBe(false);
  });

  it("classifies error objects and other values by their text", () => {
    expect(classifyStopError(new Error("x objected to while it was finishing"))).toBe("objectedWhileFinishing");
    expect(classifyStopError(42)).toBe("failure");
  });
});

describe("objections", () => {
  it("from the page: discards at once, ignores the stop's late answer, and retries the core three times", async () => {
    await renderApp();
    await goLive();
    click("live-stop");
    click("live-object");
    expect(screen.getByRole("alertdialog", { name: "Register objection?" })).toBeTruthy();
    fireEvent.click(screen.getByText("Object — discard everything"));
    expect(screenName()).toBe("discarded");
    expect(screen.getByTestId("discarded-screen").textContent).toContain("Ending the session and confirming");
    expect(screen.getByTestId<HTMLButtonElement>("discarded-new-session").disabled).toBe(true);
    const spoken = watchSpoken();

    fake.take("rara_stop_session").resolve({ segments: [seg(0, "must not show")], complete: true });
    fake.take("rara_object_session").reject("unknown session `x`");
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(500));
    fake.take("rara_object_session").reject("unknown session `x`");
    await settle();
    await act(async () => vi.advanceTimersByTimeAsync(999));
    expect(fake.calls("rara_object_session")).toHaveLength(2);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    fake
      .take("rara_object_session")
      .resolve({ transcript: "bytesRemain", reason: "another connection is still reading the write-ahead log" });
    await settle();
    expect(screenName()).toBe("discarded");
    expect(screen.getByTestId("discarded-title").textContent).toBe("Discarded, but not confirmed destroyed");
    expect(screen.getByTestId("discarded-reason").textContent).toBe(
      "another connection is still reading the write-ahead log",
    );
    expect(screen.getByTestId<HTMLButtonElement>("discarded-new-session").disabled).toBe(false);
    expect(spoken()).toEqual({
      polite: [],
      urgent: [
        "Discarded, but not confirmed destroyed",
        interfaceTexts.en["discarded.residue"],
        "Reason: another connection is still reading the write-ahead log",
      ],
    });
  });

  it("from the page: three failures end in 'not confirmed'", async () => {
    await renderApp();
    await goLive();
    await fake.emit("rara://session-state", state("finishing"));
    click("finishing-object");
    click("finishing-object-confirm");
    for (const wait of [500, 1000, 1500]) {
      fake.take("rara_object_session").reject("no active capture session");
      await settle();
      await act(async () => vi.advanceTimersByTimeAsync(wait));
    }
    expect(fake.calls("rara_object_session")).toHaveLength(3);
    expect(screen.getByTestId("discarded-title").textContent).toBe("Objection not confirmed");
  });

  it("cancelling the dialog leaves the session running", async () => {
    await renderApp();
    await goLive();
    click("live-object");
    fireEvent.click(screen.getByText("Continue session"));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(screenName()).toBe("live");
    expect(fake.calls("rara_object_session")).toHaveLength(0);
  });

  it.each([
    [{ phase: "honored", transcript: "destroyed", reason: null }, "Session discarded", null, "polite"],
    [
      { phase: "honored", transcript: null, reason: null },
      "Objection honored — destruction not verified",
      null,
      "urgent",
    ],
    [
      { phase: "refused", transcript: null, reason: "no live session" },
      "Objection not confirmed",
      "no live session",
      "urgent",
    ],
  ])("from the tray: %o -> %s (reason %s), spoken %s", async (outcome, title, reason, region) => {
    await renderApp();
    await goLive();
    await fake.emit("rara://tray-object", {
      sessionId: "rara-other",
      phase: "requested",
      transcript: null,
      reason: null,
    });
    expect(screenName()).toBe("live");
    await fake.emit("rara://tray-object", { sessionId: SESSION, transcript: null, reason: null });
    expect(screenName()).toBe("discarded");
    expect(screen.getByTestId("discarded-screen").textContent).toContain("Ending the session");
    const spoken = watchSpoken();
    await fake.emit("rara://tray-object", { sessionId: SESSION, ...outcome });
    expect(screen.getByTestId("discarded-title").textContent).toBe(title);
    expect(spoken()[region as "polite" | "urgent"][0]).toBe(title);
    expect(screen.queryByTestId("discarded-reason")?.textContent ?? null).toBe(reason);
    expect(fake.calls("rara_object_session")).toHaveLength(0);
  });
});

describe("quit guard", () => {
  it("lets the window close on setup, asks while live, and steps aside when the window cannot be destroyed", async () => {
    await renderApp();
    expect((await fake.requestClose()).closed).toBe(true);

    await goLive(started({ persistenceAvailable: false, persistenceError: "disk I/O error" }));
    await settle();
    expect((await fake.requestClose()).closed).toBe(false);
    const guard = screen.getByTestId("quit-guard");
    expect(guard.textContent).toContain("The transcript exists only in memory");
    expect(screen.getByTestId("quit-confirm").textContent).toBe("Quit and discard");
    click("quit-cancel");
    expect(screen.queryByTestId("quit-guard")).toBeNull();

    await fake.requestClose();
    fake.shell.destroyWindow.mockRejectedValueOnce(new Error("window is gone"));
    click("quit-confirm");
    await settle();
    expect(screen.getByTestId("quit-blocked").textContent).toContain("could not close its own window");
    // Focus stays on Quit, which tells nothing of it: the guard's own region
    // says it.
    expect(watchSpoken({ of: "dialog" })().polite).toEqual([interfaceTexts.en["quit.blocked"]]);
    expect((await fake.requestClose()).closed).toBe(true);
  });

  it("quits by destroying its own window; finishing has its own text", async () => {
    await renderApp();
    await goLive();
    await settle();
    await fake.emit("rara://session-state", state("finishing"));
    await settle();
    // One interception for live and finishing together.
    expect(fake.shell.onCloseRequested).toHaveBeenCalledTimes(1);
    expect(fake.shell.offCloseRequested).not.toHaveBeenCalled();
    await fake.requestClose();
    expect(screen.getByTestId("quit-guard").textContent).toContain(
      "The transcript is not finished yet. What is already transcribed",
    );
    click("quit-confirm");
    await settle();
    expect(fake.shell.destroyWindow).toHaveBeenCalledWith("main");
  });
});

describe("persistence, theme and language", () => {
  it("warns on live and final when the meeting is not saved, and forgets it on a new session", async () => {
    await renderApp();
    await goLive(started({ persistenceAvailable: false, persistenceError: "unable to open database file" }));
    expect(screen.getByTestId("persistence-warning").textContent).toContain("You can stop the session now");
    expect(screen.getByTestId("persistence-reason").textContent).toBe("unable to open database file");
    // Nothing was ever saved, so a later write failure changes nothing.
    await fake.emit("rara://persistence-failed", { sessionId: SESSION, reason: "database or disk is full" });
    expect(screen.getByTestId("persistence-warning").textContent).toContain("This meeting is not being saved");
    expect(screen.getByTestId("persistence-reason").textContent).toBe("unable to open database file");
    await fake.emit("rara://session-state", state("stopped"));
    expect(screen.getByTestId("persistence-warning").textContent).toContain("This meeting was not saved");
    click("final-new-session");
    expect(screen.queryByTestId("persistence-warning")).toBeNull();
  });

  it("warns from the moment saving fails mid-session, with the core's reason, through the final screen", async () => {
    const reason =
      "1 transcript segment(s) could not be stored — the saved transcript is now short: database or disk is full";
    await renderApp();
    await goLive();
    await fake.emit("rara://persistence-failed", { sessionId: "rara-1-0", reason: "another session" });
    expect(screen.queryByTestId("persistence-warning")).toBeNull();
    await fake.emit("rara://persistence-failed", { sessionId: SESSION, reason });
    expect(screen.getByTestId("persistence-warning").textContent).toContain("You can stop the session now");
    expect(screen.getByTestId("persistence-reason").textContent).toBe(reason);

    click("live-stop");
    fake.take("rara_stop_session").resolve({ segments: [seg(0, "kept on screen")], complete: true });
    await settle();
    expect(screenName()).toBe("final");
    expect(screen.getByTestId("persistence-warning").textContent).toContain("This meeting was only partly saved");
    expect(screen.getByTestId("persistence-reason").textContent).toBe(reason);
    click("final-new-session");
    expect(screen.queryByTestId("persistence-warning")).toBeNull();
  });

  it("shows a failure reported while the stop closes the meeting on the final screen", async () => {
    await renderApp();
    await goLive();
    click("live-stop");
    await fake.emit("rara://session-state", state("stopped"));
    await fake.emit("rara://persistence-failed", {
      sessionId: SESSION,
      reason: "the stored meeting could not be closed: disk full",
    });
    fake.take("rara_stop_session").resolve({ segments: [seg(0, "kept on screen")], complete: true });
    await settle();
    expect(screenName()).toBe("final");
    expect(screen.getByTestId("persistence-reason").textContent).toBe(
      "the stored meeting could not be closed: disk full",
    );
  });

  // A store that never opened saved nothing; a failure the core reports
  // mid-session leaves what came before saved. Each says so in its own words
  // live, while finishing, on the final screen and in the quit guard, and
  // neither borrows a sentence from the other.
  const failures = {
    start: {
      reason: "unable to open database file",
      running: ["persistence.title", "persistence.body"],
      final: ["persistence.finalTitle", "persistence.finalBody"],
      quit: ["quit.bodyLiveUnsaved", "quit.bodyFinishingUnsaved"],
      notSaying: { en: "partway", de: "mittendrin" },
    },
    event: {
      reason: "database or disk is full",
      running: ["persistence.partwayTitle", "persistence.partwayBody"],
      final: ["persistence.partwayFinalTitle", "persistence.partwayFinalBody"],
      quit: ["quit.bodyLivePartway", "quit.bodyFinishingPartway"],
      notSaying: { en: "nothing from this meeting", de: "nichts aus diesem Meeting" },
    },
  } as const;
  it.each([
    ["start", "en"],
    ["start", "de"],
    ["event", "en"],
    ["event", "de"],
  ] as const)("a failure from the %s in %s has its own warning and quit texts", async (source, lang) => {
    const { reason, running, final, quit, notSaying } = failures[source];
    const text = (key: TextKey) => interfaceTexts[lang][key];
    const warns = (keys: readonly TextKey[]) => {
      const warning = screen.getByTestId("persistence-warning").textContent;
      for (const key of keys) expect(warning).toContain(text(key));
      expect(warning).not.toContain(notSaying[lang]);
      expect(screen.getByTestId("persistence-reason").textContent).toBe(reason);
    };
    const guards = async (key: TextKey) => {
      await fake.requestClose();
      expect(screen.getByTestId("quit-guard").textContent).toContain(text(key));
      expect(screen.getByTestId("quit-confirm").textContent).toBe(text("quit.confirmUnsaved"));
      click("quit-cancel");
    };

    await renderApp(true, lang);
    const spoken = watchSpoken();
    if (source === "start") {
      await goLive(started({ persistenceAvailable: false, persistenceError: reason }));
    } else {
      await goLive();
      await fake.emit("rara://persistence-failed", { sessionId: SESSION, reason });
    }
    await settle();
    warns([...running, "persistence.stopHint"]);
    // Said from the page's region, not from one inserted with its words.
    expect(
      screen.getByTestId("persistence-warning").closest('[role="status"], [role="alert"], [aria-live]'),
    ).toBeNull();
    const reasonLine = `${text("persistence.reasonLabel")} ${reason}`;
    expect(spoken().polite).toEqual([...running.map(text), text("persistence.stopHint"), reasonLine]);
    const utterance = screen.getByTestId("spoken-polite").firstElementChild;
    await drawFrame();
    await guards(quit[0]);

    await fake.emit("rara://session-state", state("finishing"));
    await settle();
    expect(screenName()).toBe("finishing");
    warns(running);
    // The same words on the next screen are not said again.
    expect(screen.getByTestId("spoken-polite").firstElementChild).toBe(utterance);
    await guards(quit[1]);

    await fake.emit("rara://session-state", state("stopped"));
    expect(screenName()).toBe("final");
    warns(final);
    // Said together with the final screen's other banner, neither replacing
    // the other.
    expect(spoken().polite).toEqual([
      text("final.unconfirmedTitle"),
      text("final.unconfirmedBody"),
      ...final.map(text),
      reasonLine,
    ]);
  });

  it("sets and removes data-theme and switches the language everywhere", async () => {
    await renderApp();
    fireEvent.click(screen.getByRole("button", { name: "Dark appearance" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    fireEvent.click(screen.getByRole("button", { name: "Light appearance" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    fireEvent.click(screen.getByRole("button", { name: "Follow system appearance" }));
    expect(document.documentElement.hasAttribute("data-theme")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "DE" }));
    expect(screen.getByTestId("setup-start").textContent).toBe("Sitzung starten");
    click("setup-start");
    expect(screen.getByRole("dialog", { name: "Bevor diese Sitzung beginnt" })).toBeTruthy();
    expect(screen.getByTestId("announce-footnote").textContent).toBe(
      "Ohne diese Bestätigung startet keine Aufnahme. · local-v1",
    );
    fireEvent.click(screen.getByRole("button", { name: "EN" }));
    expect(screen.getByTestId("announce-footnote").textContent).toBe(
      "Capture cannot start without this acknowledgement. · local-v1",
    );
  });
});

describe("initialLanguage", () => {
  it.each([
    ["de-DE", "de"],
    ["de-CH", "de"],
    ["DE-at", "de"],
    ["en-GB", "en"],
    ["fr", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("%s -> %s", (tag, expected) => {
    expect(initialLanguage(tag)).toBe(expected);
  });
});
