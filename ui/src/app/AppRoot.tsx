// The top of the page: which screen is shown and which session the page
// follows. It runs a session from the announcement to its end, reconciles
// the live transcript with the core's final answer, carries out objections
// from the page and the tray, and guards the window while a session runs.
import { useCallback, useEffect, useRef, useState } from "react";
import * as bridge from "../bridge";
import type {
  DrainProgressEvent,
  PersistenceFailedEvent,
  SessionStateEvent,
  TrayObjectEvent,
  TranscriptSegmentEvent,
} from "../bridge";
import { AppearanceControls, type Theme } from "../components/AppearanceControls";
import { LiveRegions } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import { AboutInstallation } from "../screens/AboutInstallation";
import { AnnouncementScreen } from "../screens/AnnouncementScreen";
import { SpokenProbeOutcome } from "../screens/CapabilityProbePanel";
import { SpokenDeletionReport, useDeletions } from "../screens/DeletionReport";
import { DiscardedScreen } from "../screens/DiscardedScreen";
import { FailedScreen } from "../screens/FailedScreen";
import { FinalTranscriptScreen } from "../screens/FinalTranscriptScreen";
import { FinishingPanel, LiveSessionView, RecordingBar } from "../screens/LiveSessionView";
import { PersistenceWarning, SpokenPersistenceWarning } from "../screens/PersistenceWarning";
import { QuitGuardDialog } from "../screens/QuitGuardDialog";
import { SavedMeetings } from "../screens/SavedMeetings";
import { SetupForm } from "../screens/SetupForm";
import { createConsentGate, errorMessage, type ConsentGate } from "./consentGate";
import { useCoreEvent } from "./useCoreEvent";
import { useScreenFocus } from "./useScreenFocus";
import type {
  Completeness,
  ObjectionOutcome,
  SaveFailure,
  StartRequest,
  StartSessionResult,
  TranscriptRow,
} from "./types";

export const STOP_FALLBACK_MS = 5000;
export const OBJECTION_ATTEMPTS = 3;
export const OBJECTION_RETRY_STEP_MS = 500;

export type Screen = "setup" | "announce" | "live" | "finishing" | "final" | "discarded" | "failed";

export type StopErrorClass = "objectedWhileFinishing" | "alreadyFinishing" | "failure";

export function classifyStopError(error: unknown): StopErrorClass {
  const text = errorMessage(error);
  if (text.includes("objected to while it was finishing")) return "objectedWhileFinishing";
  if (text.includes("wait for it to end")) return "alreadyFinishing";
  return "failure";
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function applyTheme(theme: Theme) {
  const root = document.documentElement;
  if (theme === "system") root.removeAttribute("data-theme");
  else root.setAttribute("data-theme", theme);
}

interface Persistence {
  failure: SaveFailure | null;
  error: string | null;
}

const SAVING: Persistence = { failure: null, error: null };

export function AppRoot({ desktop = bridge.isDesktop, now = Date.now }: { desktop?: boolean; now?: () => number }) {
  const { t } = useI18n();

  const [theme, setTheme] = useState<Theme>("system");
  const [screen, setScreenState] = useState<Screen>("setup");
  const [liveTranscript, setLiveTranscript] = useState<TranscriptRow[]>([]);
  const [finalTranscript, setFinalTranscript] = useState<TranscriptRow[]>([]);
  const [completeness, setCompleteness] = useState<Completeness>("complete");
  const [drain, setDrain] = useState<DrainProgressEvent | null>(null);
  const [streams, setStreams] = useState({ micActive: false, systemActive: false });
  const [persistence, setPersistence] = useState<Persistence>(SAVING);
  const [startedAt, setStartedAt] = useState<number | null>(null);
  const [starting, setStarting] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [failureMessage, setFailureMessage] = useState<string | null>(null);
  const [objectionPending, setObjectionPending] = useState(false);
  const [objectionUnconfirmed, setObjectionUnconfirmed] = useState(false);
  const [objectionOutcome, setObjectionOutcome] = useState<ObjectionOutcome | null>(null);
  const [quitOpen, setQuitOpen] = useState(false);
  const [quitBlocked, setQuitBlocked] = useState(false);
  const [openMeetingId, setOpenMeetingId] = useState<string | null>(null);
  const [backFromAnnouncement, setBackFromAnnouncement] = useState(false);
  const deletions = useDeletions();
  const [announcedModelId, setAnnouncedModelId] = useState<string | null>(null);

  // Held without redrawing; read by handlers that outlive a render.
  const screenRef = useRef<Screen>("setup");
  const gate = useRef<ConsentGate | null>(null);
  const startRequest = useRef<StartRequest | null>(null);
  const sessionId = useRef<string | null>(null);
  const objectedId = useRef<string | null>(null);
  const liveCopy = useRef<TranscriptRow[]>([]);
  const stalledSeen = useRef(false);
  const stopTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const startingRef = useRef(false);
  const stoppingRef = useRef(false);
  const closeRelease = useRef<(() => void) | null>(null);

  const setScreen = useCallback((next: Screen) => {
    screenRef.current = next;
    setScreenState(next);
  }, []);
  const setStoppingBoth = (value: boolean) => {
    stoppingRef.current = value;
    setStopping(value);
  };
  const cancelStopTimer = () => {
    if (stopTimer.current !== null) clearTimeout(stopTimer.current);
    stopTimer.current = null;
  };
  const clearLive = () => {
    liveCopy.current = [];
    setLiveTranscript([]);
  };

  useEffect(() => applyTheme(theme), [theme]);
  // The announcement takes focus itself.
  useScreenFocus(screen, (_from, to) => to === "announce");

  // --- announcement and start ---------------------------------------------

  const openAnnouncement = (request: StartRequest) => {
    const g = createConsentGate(now);
    g.showAnnounce();
    gate.current = g;
    startRequest.current = request;
    setAnnouncedModelId(request.modelId);
    setOpenMeetingId(null);
    setBackFromAnnouncement(false);
    setScreen("announce");
  };

  const cancelAnnouncement = () => {
    gate.current = null;
    setBackFromAnnouncement(true);
    setScreen("setup");
  };

  const start = async () => {
    const g = gate.current;
    const request = startRequest.current;
    if (!g || !request || startingRef.current) return;
    startingRef.current = true;
    setStarting(true);
    try {
      g.acknowledge();
      const consent = g.buildConsentAck();
      const answer = (await bridge.startSession({
        microphone: request.microphone,
        systemAudio: request.systemAudio,
        modelId: request.modelId,
        language: request.language === "auto" ? null : request.language,
        consent,
      })) as StartSessionResult;
      sessionId.current = answer.sessionId;
      clearLive();
      stalledSeen.current = false;
      setDrain(null);
      g.startCapture();
      setStreams({ micActive: answer.micActive === true, systemActive: answer.systemActive === true });
      setPersistence(
        answer.persistenceAvailable === false
          ? { failure: "unopened", error: answer.persistenceError ?? null }
          : SAVING,
      );
      setStartedAt(now());
      setScreen("live");
    } catch (error) {
      setFailureMessage(errorMessage(error));
      setScreen("failed");
    } finally {
      startingRef.current = false;
      setStarting(false);
    }
  };

  // --- ending a session -----------------------------------------------------

  const finishFromLive = (value: Completeness) => {
    sessionId.current = null;
    try {
      gate.current?.stop();
    } catch {
      // The gate only orders the steps; its refusal changes nothing here.
    }
    setDrain(null);
    setFinalTranscript(liveCopy.current);
    setCompleteness(value);
    setScreen("final");
  };

  const stop = async () => {
    const id = sessionId.current;
    if (id === null || stoppingRef.current) return;
    const mine = ++generation.current;
    stalledSeen.current = false;
    setStoppingBoth(true);
    try {
      const answer = await bridge.stopSession(id);
      cancelStopTimer();
      if (generation.current !== mine) return;
      sessionId.current = null;
      try {
        gate.current?.stop();
      } catch {
        // already stopped from the live transcript
      }
      setDrain(null);
      setFinalTranscript((answer?.segments ?? []) as TranscriptRow[]);
      setCompleteness(answer?.complete === true ? "complete" : "incomplete");
      setScreen("final");
    } catch (error) {
      cancelStopTimer();
      if (generation.current !== mine) return;
      switch (classifyStopError(error)) {
        case "objectedWhileFinishing":
          sessionId.current = null;
          clearLive();
          setFinalTranscript([]);
          setDrain(null);
          setObjectionOutcome(null);
          setScreen("discarded");
          break;
        case "alreadyFinishing":
          break;
        case "failure":
          sessionId.current = null;
          setDrain(null);
          setFailureMessage(errorMessage(error));
          setScreen("failed");
          break;
      }
    } finally {
      if (generation.current === mine) setStoppingBoth(false);
    }
  };

  // --- objections -----------------------------------------------------------

  const resetForObjection = () => {
    generation.current++;
    cancelStopTimer();
    sessionId.current = null;
    clearLive();
    setFinalTranscript([]);
    stalledSeen.current = false;
    setDrain(null);
    setStoppingBoth(false);
    try {
      gate.current?.object();
    } catch {
      // a gate that was never capturing has nothing to discard
    }
  };

  const objectFromPage = () => {
    const id = sessionId.current;
    resetForObjection();
    setObjectionOutcome(null);
    setObjectionUnconfirmed(false);
    if (id === null) {
      setObjectionPending(false);
      setObjectionOutcome({ transcript: "destroyed", reason: null });
      setScreen("discarded");
      return;
    }
    objectedId.current = id;
    setObjectionPending(true);
    setScreen("discarded");
    void (async () => {
      for (let attempt = 1; attempt <= OBJECTION_ATTEMPTS; attempt++) {
        try {
          const answer = (await bridge.objectSession(id)) as ObjectionOutcome | null;
          setObjectionOutcome(
            answer && typeof answer === "object"
              ? { transcript: answer.transcript ?? "unreported", reason: answer.reason ?? null }
              : { transcript: "unreported", reason: null },
          );
          setObjectionPending(false);
          return;
        } catch {
          await sleep(OBJECTION_RETRY_STEP_MS * attempt);
        }
      }
      setObjectionUnconfirmed(true);
      setObjectionPending(false);
    })();
  };

  // --- reset ----------------------------------------------------------------

  const reset = () => {
    generation.current++;
    cancelStopTimer();
    sessionId.current = null;
    gate.current = null;
    objectedId.current = null;
    clearLive();
    setFinalTranscript([]);
    stalledSeen.current = false;
    setCompleteness("complete");
    setDrain(null);
    setStartedAt(null);
    startingRef.current = false;
    setStarting(false);
    setStoppingBoth(false);
    setObjectionPending(false);
    setObjectionUnconfirmed(false);
    setFailureMessage(null);
    setObjectionOutcome(null);
    setPersistence(SAVING);
    setOpenMeetingId(null);
    setScreen("setup");
  };

  // --- core events ----------------------------------------------------------

  const onSessionState = (p: SessionStateEvent) => {
    if (p.sessionId !== sessionId.current || sessionId.current === null) return;
    switch (p.state) {
      case "running":
        setStreams({ micActive: p.micActive === true, systemActive: p.systemActive === true });
        return;
      case "failed":
        sessionId.current = null;
        setFailureMessage(null);
        setDrain(null);
        setScreen("failed");
        return;
      case "finishing":
        if (screenRef.current === "live") setScreen("finishing");
        return;
      case "stalled":
        stalledSeen.current = true;
        return;
      default:
        if (stoppingRef.current) {
          if (stopTimer.current === null) {
            const mine = generation.current;
            stopTimer.current = setTimeout(() => {
              stopTimer.current = null;
              if (stoppingRef.current && generation.current === mine) {
                finishFromLive(stalledSeen.current ? "incomplete" : "unconfirmed");
              }
            }, STOP_FALLBACK_MS);
          }
        } else if (screenRef.current === "live" || screenRef.current === "finishing") {
          finishFromLive(stalledSeen.current ? "incomplete" : "unconfirmed");
        }
    }
  };

  const onTrayObject = (p: TrayObjectEvent) => {
    const phase = p.phase ?? "requested";
    if (phase === "requested") {
      if (p.sessionId !== sessionId.current || sessionId.current === null) return;
      objectedId.current = p.sessionId;
      resetForObjection();
      setObjectionOutcome(null);
      setObjectionUnconfirmed(false);
      setObjectionPending(true);
      setScreen("discarded");
      return;
    }
    if (p.sessionId !== objectedId.current || objectedId.current === null) return;
    setObjectionPending(false);
    if (phase === "honored") {
      setObjectionOutcome({ transcript: p.transcript ?? "unreported", reason: p.reason ?? null });
      setObjectionUnconfirmed(false);
    } else {
      setObjectionOutcome({ transcript: "notDestroyed", reason: p.reason ?? null });
      setObjectionUnconfirmed(true);
    }
  };

  // Subscribed in this order once the root is shown inside the desktop.
  useCoreEvent(
    bridge.onTranscriptSegment,
    (p: TranscriptSegmentEvent) => {
      if (p.sessionId !== sessionId.current || sessionId.current === null) return;
      liveCopy.current = [...liveCopy.current, p];
      setLiveTranscript(liveCopy.current);
    },
    desktop,
  );
  useCoreEvent(
    bridge.onDrainProgress,
    (p: DrainProgressEvent) => {
      if (p.sessionId === sessionId.current && sessionId.current !== null) setDrain(p);
    },
    desktop,
  );
  useCoreEvent(bridge.onSessionState, onSessionState, desktop);
  useCoreEvent(bridge.onTrayObject, onTrayObject, desktop);
  // Saving failed during the session: what came before is saved, so the
  // warning says the saved copy is short, with the core's reason, up to the
  // final screen. A store that never opened keeps its own warning.
  useCoreEvent(
    bridge.onPersistenceFailed,
    (p: PersistenceFailedEvent) => {
      if (p.sessionId === sessionId.current && sessionId.current !== null) {
        setPersistence((prev) =>
          prev.failure === "unopened" ? prev : { failure: "partway", error: p.reason ?? null },
        );
      }
    },
    desktop,
  );

  useEffect(() => () => cancelStopTimer(), []);

  // --- quit guard -----------------------------------------------------------

  const guarded = screen === "live" || screen === "finishing";
  useEffect(() => {
    if (!desktop || !guarded) return;
    let alive = true;
    bridge
      .interceptWindowClose(() => setQuitOpen(true))
      .then(
        (release) => {
          if (alive) closeRelease.current = release;
          else release();
        },
        () => undefined,
      );
    return () => {
      alive = false;
      closeRelease.current?.();
      closeRelease.current = null;
      setQuitOpen(false);
      setQuitBlocked(false);
    };
  }, [desktop, guarded]);

  const quit = async () => {
    closeRelease.current?.();
    closeRelease.current = null;
    try {
      await bridge.destroyWindow();
    } catch {
      setQuitBlocked(true);
    }
  };

  // --- layout ---------------------------------------------------------------

  // The warning in the page's column, or nothing while saving works.
  const warning = (phase: "live" | "finishing" | "final") =>
    persistence.failure === null ? null : (
      <div className="mx-auto mb-4 w-full max-w-2xl px-6">
        <PersistenceWarning phase={phase} failure={persistence.failure} reason={persistence.error} />
      </div>
    );

  // The live and finishing screens have no header; their main heading is the
  // same as everywhere else, for assistive technology only.
  const hiddenTitle = <h1 className="sr-only">{t("app.title")}</h1>;

  let body;
  if (screen === "announce") {
    body = (
      <>
        <AnnouncementScreen
          busy={starting}
          theme={theme}
          onThemeChange={setTheme}
          onAcknowledge={start}
          onCancel={cancelAnnouncement}
        />
        {announcedModelId !== null && <SpokenProbeOutcome desktop={desktop} modelId={announcedModelId} />}
      </>
    );
  } else if (screen === "live") {
    body = (
      <>
        {startedAt !== null && <RecordingBar startedAtMs={startedAt} now={now} />}
        {/* The window's height, scrolling as a whole only when a warning
            leaves the transcript too little room; scrolled content keeps
            clear of the recording bar. */}
        <div className="flex h-screen scroll-pt-16 flex-col overflow-y-auto pt-16">
          {hiddenTitle}
          {warning("live")}
          <LiveSessionView
            segments={liveTranscript}
            micActive={streams.micActive}
            systemActive={streams.systemActive}
            stopping={stopping}
            onStop={stop}
            onObjectConfirmed={objectFromPage}
          />
        </div>
      </>
    );
  } else if (screen === "finishing") {
    body = (
      <div className="flex min-h-screen flex-col pt-6">
        {hiddenTitle}
        {warning("finishing")}
        <FinishingPanel progress={drain} onObjectConfirmed={objectFromPage} />
      </div>
    );
  } else {
    body = (
      <>
        {/* The controls move under the title when both do not fit side by side. */}
        <header className="mx-auto flex max-w-2xl flex-wrap items-start justify-between gap-x-4 gap-y-3 px-6 pt-8 pb-6">
          <div className="min-w-0 flex-1 basis-40">
            <h1
              tabIndex={-1}
              data-screen-heading={screen === "setup" || undefined}
              className="text-xl font-semibold tracking-tight text-foreground">
              {t("app.title")}
            </h1>
            <p className="mt-1 text-xs leading-relaxed text-muted">{t("app.tagline")}</p>
          </div>
          <AppearanceControls theme={theme} onThemeChange={setTheme} />
        </header>
        {screen === "setup" && (
          <>
            <div hidden={openMeetingId !== null}>
              <SetupForm desktop={desktop} onStart={openAnnouncement} focusStart={backFromAnnouncement} />
            </div>
            <SavedMeetings
              desktop={desktop}
              openMeetingId={openMeetingId}
              onOpenMeeting={setOpenMeetingId}
              deletions={deletions}
            />
            <AboutInstallation />
          </>
        )}
        {screen === "final" && (
          <>
            {warning("final")}
            <FinalTranscriptScreen segments={finalTranscript} completeness={completeness} onNewSession={reset} />
          </>
        )}
        {screen === "discarded" && (
          <DiscardedScreen
            onNewSession={reset}
            pending={objectionPending}
            failed={objectionUnconfirmed}
            outcome={objectionOutcome}
          />
        )}
        {screen === "failed" && <FailedScreen message={failureMessage} onBack={reset} />}
      </>
    );
  }

  return (
    <main
      data-testid="app-root"
      data-desktop={desktop}
      data-screen={screen}
      className="min-h-screen bg-canvas text-foreground antialiased">
      <LiveRegions>
        {body}
        <SpokenPersistenceWarning
          phase={screen === "live" || screen === "finishing" || screen === "final" ? screen : null}
          failure={persistence.failure}
          reason={persistence.error}
        />
        <SpokenDeletionReport report={deletions.report} />
        {quitOpen && guarded && (
          <QuitGuardDialog
            finishing={screen === "finishing"}
            saveFailure={persistence.failure}
            blocked={quitBlocked}
            onQuit={quit}
            onCancel={() => setQuitOpen(false)}
          />
        )}
      </LiveRegions>
    </main>
  );
}
