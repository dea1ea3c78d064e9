// The meetings saved on this device: the list, a read-only detail, and a
// deletion that says whether the text was also destroyed on disk.
import { useEffect, useRef, useState } from "react";
import * as bridge from "../bridge";
import { formatDateTime, formatDuration } from "../app/format";
import type { TranscriptRow } from "../app/types";
import { useFocusHandoff } from "../app/useFocusHandoff";
import { useMounted } from "../app/useMounted";
import { AlertDialog } from "../components/AlertDialog";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import { DeletionReportBanner, type DeletionReport, type Deletions, type PurgeOutcome } from "./DeletionReport";
import { IncompleteBanner } from "./FinalTranscriptScreen";
import { ReasonLine, spokenReason } from "./PersistenceWarning";
import { TranscriptList } from "./TranscriptList";

export interface MeetingSummary {
  id: string;
  startedAtMs: number;
  endedAtMs: number | null;
  segmentCount: number;
  complete: boolean;
}

type Settled =
  | { ok: true; meeting: MeetingSummary; outcome: PurgeOutcome; stillOpen: boolean }
  | { ok: false; meeting: MeetingSummary; reason: string | null; stillOpen: boolean };

type Load = { state: "loading" } | { state: "ready" } | { state: "error"; reason: string | null };

// A rejection's text: a text as it is, an object's message, else none.
export function errorText(rejection: unknown): string | null {
  let text: unknown = null;
  if (typeof rejection === "string") text = rejection;
  else if (
    rejection &&
    typeof rejection === "object" &&
    typeof (rejection as { message?: unknown }).message === "string"
  )
    text = (rejection as { message: string }).message;
  if (typeof text !== "string") return null;
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

function SavedMeetingDetail({
  meeting,
  report,
  canRunAnotherDelete,
  onBack,
  onDeleteStarted,
  onDeleteSettled,
}: {
  meeting: MeetingSummary;
  report: DeletionReport | null;
  canRunAnotherDelete: boolean;
  onBack: () => void;
  onDeleteStarted: () => void;
  onDeleteSettled: (settled: Settled) => void;
}) {
  const { t, lang } = useI18n();
  const [rows, setRows] = useState<TranscriptRow[]>([]);
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [dialogOpen, setDialogOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const mounted = useMounted();
  // Focus lands on the meeting's view as a whole, named by its heading:
  // Back and Delete come first in it, so the next Tab reaches them.
  const view = useRef<HTMLElement>(null);
  useEffect(() => view.current?.focus(), []);

  useEffect(() => {
    // Keyed by the meeting, so this runs once per meeting while "loading".
    let current = true;
    bridge.loadTranscript(meeting.id).then(
      (answer) => {
        if (!current) return;
        setRows((answer ?? []) as TranscriptRow[]);
        setLoad({ state: "ready" });
      },
      (error) => {
        if (current) setLoad({ state: "error", reason: errorText(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [meeting.id]);

  // The view has taken focus by the time its transcript fails to load: the
  // failure is said, with the store's reason.
  useSpokenNews(load.state === "error" ? load : null, () => ({
    parts: [t("past.transcriptFailed"), load.state === "error" ? spokenReason(load.reason, t) : null],
  }));

  const confirmDelete = async () => {
    setDialogOpen(false);
    setDeleting(true);
    onDeleteStarted();
    try {
      const outcome = (await bridge.purgeMeeting(meeting.id)) as PurgeOutcome;
      onDeleteSettled({ ok: true, meeting, outcome, stillOpen: mounted.current });
    } catch (error) {
      if (mounted.current) setDeleting(false);
      onDeleteSettled({ ok: false, meeting, reason: errorText(error), stillOpen: mounted.current });
    }
  };

  return (
    <section ref={view} tabIndex={-1} aria-labelledby="past-detail-title" data-testid="past-meeting-detail">
      <div className="mb-4 flex flex-wrap items-center justify-between gap-2">
        <button
          type="button"
          data-testid="past-back"
          onClick={onBack}
          className="min-h-control-sm rounded-full border border-subtle bg-raised px-3 py-1 text-sm">
          {t("past.back")}
        </button>
        {/* Busy, not disabled: the dialog gives focus back to it, and a
            disabled button cannot hold focus. */}
        <button
          type="button"
          data-testid="past-delete"
          aria-disabled={deleting}
          onClick={() => {
            if (!deleting) setDialogOpen(true);
          }}
          className="min-h-control-sm rounded-full border border-danger/60 bg-danger-surface px-3 py-1 text-sm text-danger aria-disabled:cursor-wait">
          {t(deleting ? "past.deleting" : "past.delete")}
        </button>
      </div>
      <h2 id="past-detail-title" className="mb-3 text-lg font-semibold">
        {formatDateTime(meeting.startedAtMs, lang)}
      </h2>
      {!meeting.complete && (
        <IncompleteBanner
          testId="past-detail-incomplete"
          titleKey="final.incompleteTitle"
          bodyKey="final.incompleteBody"
          hasGap={rows.some((r) => r.kind === "gap")}
        />
      )}
      {report && <DeletionReportBanner report={report} canRunAnotherDelete={canRunAnotherDelete} />}
      <div className="rounded-lg border border-subtle bg-raised p-4 select-text">
        {load.state === "loading" ? (
          <p className="text-sm text-muted">{t("past.loading")}</p>
        ) : load.state === "error" ? (
          <div>
            <p data-testid="past-transcript-error" className="text-sm text-danger">
              {t("past.transcriptFailed")}
            </p>
            <ReasonLine reason={load.reason} />
          </div>
        ) : rows.length === 0 ? (
          <p className="text-sm text-muted">{t("past.emptyTranscript")}</p>
        ) : (
          <TranscriptList segments={rows} />
        )}
      </div>
      {dialogOpen && (
        <AlertDialog
          titleId="past-delete-title"
          title={t("past.deleteTitle")}
          testId="past-delete-dialog"
          confirm={{
            label: t("past.deleteConfirm"),
            onClick: () => void confirmDelete(),
            testId: "past-delete-confirm",
          }}
          cancel={{ label: t("past.deleteCancel"), onClick: () => setDialogOpen(false), testId: "past-delete-cancel" }}>
          <p className="mb-6 text-sm text-muted">{t("past.deleteBody")}</p>
        </AlertDialog>
      )}
    </section>
  );
}

export function SavedMeetings({
  desktop,
  openMeetingId,
  onOpenMeeting,
  deletions,
}: {
  desktop: boolean;
  openMeetingId: string | null;
  onOpenMeeting: (id: string | null) => void;
  deletions: Deletions;
}) {
  const { t, lang } = useI18n();
  const [meetings, setMeetings] = useState<MeetingSummary[]>([]);
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [reloadCount, setReloadCount] = useState(0);
  const reload = () => {
    setLoad({ state: "loading" });
    setReloadCount((n) => n + 1);
  };
  const { report } = deletions;
  // A deletion that went through, also while this section was away, takes
  // its meeting off the list.
  const [listedAfter, setListedAfter] = useState(deletions.purged);
  if (deletions.purged !== listedAfter) {
    setListedAfter(deletions.purged);
    reload();
  }
  // Retry gives way to the loading line, and that to the list, the empty
  // box or the error with its Retry again: focus goes along. Only a load
  // that Retry asked for moves focus.
  const section = useRef<HTMLElement>(null);
  const handOff = useFocusHandoff(section);
  const retried = useRef(false);
  const retry = () => {
    retried.current = true;
    handOff('[data-testid="past-meetings-loading"]');
    reload();
  };

  useEffect(() => {
    if (!desktop) return;
    let current = true;
    const outcome = (selector: string) => {
      if (retried.current) handOff(selector, { onward: true });
      retried.current = false;
    };
    bridge.listMeetings().then(
      (answer) => {
        if (!current) return;
        outcome('[data-testid="past-meeting-row"], [data-testid="past-meetings-empty"]');
        setMeetings((answer ?? []) as MeetingSummary[]);
        setLoad({ state: "ready" });
      },
      (error) => {
        if (!current) return;
        outcome('[data-testid="past-meetings-retry"]');
        setLoad({ state: "error", reason: errorText(error) });
      },
    );
    return () => {
      current = false;
    };
  }, [desktop, reloadCount, handOff]);

  const open = load.state === "ready" ? meetings.find((m) => m.id === openMeetingId) : undefined;
  // The meeting's view replaces the list (and the list the view): focus goes
  // to the heading of whichever comes, not to nowhere.
  const listHeading = useRef<HTMLHeadingElement>(null);
  const wasOpen = useRef(false);
  useEffect(() => {
    if (wasOpen.current && !open) listHeading.current?.focus();
    wasOpen.current = open !== undefined;
  }, [open]);
  useEffect(() => {
    if (load.state === "ready" && openMeetingId !== null && !meetings.some((m) => m.id === openMeetingId))
      onOpenMeeting(null);
  }, [load, meetings, openMeetingId, onOpenMeeting]);

  // The outcome of a load arrives while the user is elsewhere.
  useSpokenNews(load.state === "error" ? load : null, () => ({
    parts: [t("past.loadFailed"), load.state === "error" ? spokenReason(load.reason, t) : null],
  }));

  if (!desktop) return null;
  const canRunAnotherDelete = load.state === "ready" && meetings.length > 0;

  const settled = (s: Settled) => {
    const meetingStartedAtMs = s.meeting.startedAtMs;
    deletions.settle(
      s.ok ? { ok: true, meetingStartedAtMs, outcome: s.outcome } : { ok: false, meetingStartedAtMs, reason: s.reason },
    );
    if (s.ok && s.stillOpen) onOpenMeeting(null);
  };

  return (
    <section ref={section} data-testid="past-meetings" className="mx-auto w-full max-w-2xl px-6 pb-8">
      {open ? (
        <SavedMeetingDetail
          key={open.id}
          meeting={open}
          report={report}
          canRunAnotherDelete={canRunAnotherDelete}
          onBack={() => onOpenMeeting(null)}
          onDeleteStarted={deletions.clear}
          onDeleteSettled={settled}
        />
      ) : (
        <>
          <h2 ref={listHeading} tabIndex={-1} className="mb-3 text-lg font-semibold">
            {t("past.title")}
          </h2>
          {report && <DeletionReportBanner report={report} canRunAnotherDelete={canRunAnotherDelete} />}
          {load.state === "loading" && (
            <p tabIndex={-1} data-testid="past-meetings-loading" className="text-sm text-muted">
              {t("past.loading")}
            </p>
          )}
          {load.state === "error" && (
            <div
              data-testid="past-meetings-error"
              className="flex flex-wrap items-start justify-between gap-3 rounded-lg border border-danger/40 bg-danger-surface px-4 py-3">
              {/* Narrower than its longest word if need be: a reason may hold a
                  path, which breaks rather than widening the page. */}
              <div className="min-w-0">
                <p className="text-sm text-danger">{t("past.loadFailed")}</p>
                <ReasonLine reason={load.reason} />
              </div>
              <button
                type="button"
                data-testid="past-meetings-retry"
                onClick={retry}
                className="min-h-control-sm rounded-full border border-danger/60 px-3 py-1 text-sm text-danger">
                {t("setup.retry")}
              </button>
            </div>
          )}
          {load.state === "ready" && meetings.length === 0 && (
            <div
              tabIndex={-1}
              data-testid="past-meetings-empty"
              className="rounded-lg border border-dashed border-subtle bg-raised/40 p-8 text-center text-sm text-muted">
              {t("past.empty")}
            </div>
          )}
          {load.state === "ready" && meetings.length > 0 && (
            <div className="flex flex-col gap-2">
              {meetings.map((m) => (
                <button
                  type="button"
                  key={m.id}
                  data-testid="past-meeting-row"
                  data-meeting-id={m.id}
                  onClick={() => {
                    deletions.clear();
                    onOpenMeeting(m.id);
                  }}
                  className="flex w-full flex-wrap items-center justify-between gap-3 rounded-lg border border-subtle bg-surface px-4 py-3 text-left hover:border-line hover:bg-hover focus-visible:ring-2 focus-visible:ring-ring">
                  <span className="min-w-0">
                    <span className="block text-sm font-medium">{formatDateTime(m.startedAtMs, lang)}</span>
                    <span className="block text-xs text-muted tabular-nums">
                      {typeof m.endedAtMs === "number" && m.endedAtMs > m.startedAtMs && (
                        <>
                          {/* Spaces, not padding, around the dot: the row's
                              accessible name leaves the dot out and would
                              run the duration into the count. */}
                          {formatDuration(m.endedAtMs - m.startedAtMs)} <span aria-hidden="true">·</span>{" "}
                        </>
                      )}
                      {m.segmentCount} {t(m.segmentCount === 1 ? "past.segmentsOne" : "past.segments")}
                    </span>
                  </span>
                  {!m.complete && (
                    <span
                      data-testid="past-meeting-incomplete"
                      className="shrink-0 rounded-full border border-warning/50 px-2 py-0.5 text-[11px] text-warning">
                      {t("past.incomplete")}
                    </span>
                  )}
                </button>
              ))}
            </div>
          )}
        </>
      )}
    </section>
  );
}
