// The screens shown while a session runs: the recording bar, the live
// transcript with Stop and Object, the finishing view, and the objection
// dialog that confirms an objection first. They only display what the root
// hands them and report the user's actions back.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import type { DrainProgressEvent } from "../bridge";
import type { TranscriptRow } from "../app/types";
import { formatDuration, formatElapsed, formatRange } from "../app/format";
import { AlertDialog, dialogBodyClass } from "../components/AlertDialog";
import { useSpeak, useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import { gapBodyKey, TranscriptList } from "./TranscriptList";

export const FOLLOW_THRESHOLD_PX = 48;

export function RecordingBar({ startedAtMs, now: clock = Date.now }: { startedAtMs: number; now?: () => number }) {
  const { t } = useI18n();
  const [now, setNow] = useState(clock);
  useEffect(() => {
    const timer = setInterval(() => setNow(clock()), 1000);
    return () => clearInterval(timer);
  }, [clock]);
  // Only the state is a live region: a clock inside one would be read out
  // every second, all meeting long. The clock is a timer, which is not.
  return (
    // Under a high-contrast theme the red gives way to the theme's highlight,
    // so the bar still stands out from the page with its dot.
    <div
      data-testid="recording-bar"
      className="fixed inset-x-0 top-0 z-[60] bg-danger-solid shadow-sm forced-colors:bg-[Highlight] forced-colors:forced-color-adjust-none">
      <div className="flex items-center justify-center gap-3 px-4 py-2.5">
        <span aria-hidden="true" className="relative flex size-2.5">
          <span className="absolute inline-flex size-full animate-ping rounded-full bg-on-danger opacity-75 forced-colors:bg-[HighlightText] motion-reduce:animate-none" />
          <span className="relative inline-flex size-2.5 rounded-full bg-on-danger forced-colors:bg-[HighlightText]" />
        </span>
        <span
          role="status"
          aria-live="polite"
          className="text-sm font-medium text-on-danger forced-colors:text-[HighlightText]">
          {t("live.recording")}
        </span>
        <span
          role="timer"
          aria-label={t("live.elapsed")}
          data-testid="recording-elapsed"
          className="font-mono text-sm text-on-danger tabular-nums forced-colors:text-[HighlightText]">
          {formatElapsed(now - startedAtMs)}
        </span>
      </div>
    </div>
  );
}

export function StreamChip({ label, active, on, off }: { label: string; active: boolean; on: string; off: string }) {
  return (
    <span className="inline-flex items-center gap-1.5 rounded-full border border-transparent bg-foreground/10 px-2 py-0.5 text-xs font-medium text-muted">
      <span aria-hidden="true" className={`size-1.5 rounded-full ${active ? "bg-success" : "bg-faint"}`} />
      <span>
        {label}: {active ? on : off}
      </span>
    </span>
  );
}

export function ObjectionDialog({
  titleId,
  confirmTestId,
  cancelTestId,
  onConfirm,
  onCancel,
}: {
  titleId: string;
  confirmTestId?: string;
  cancelTestId?: string;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  return (
    <AlertDialog
      titleId={titleId}
      title={t("object.title")}
      confirm={{ label: t("object.confirm"), onClick: onConfirm, testId: confirmTestId }}
      cancel={{ label: t("object.cancel"), onClick: onCancel, testId: cancelTestId }}>
      <p className={dialogBodyClass}>{t("object.body")}</p>
    </AlertDialog>
  );
}

const objectButtonClass =
  "min-h-control-lg rounded-full border border-danger/60 bg-danger-surface px-5 py-2 text-sm font-semibold text-danger hover:border-danger";

function useObjectionDialog(onObjectConfirmed: () => void) {
  const [open, setOpen] = useState(false);
  return {
    open,
    show: () => setOpen(true),
    cancel: () => setOpen(false),
    confirm: () => {
      setOpen(false);
      onObjectConfirmed();
    },
  };
}

export function LiveSessionView({
  segments,
  micActive,
  systemActive,
  stopping,
  onStop,
  onObjectConfirmed,
}: {
  segments: readonly TranscriptRow[];
  micActive: boolean;
  systemActive: boolean;
  stopping: boolean;
  onStop: () => void;
  onObjectConfirmed: () => void;
}) {
  const { t } = useI18n();
  const dialog = useObjectionDialog(onObjectConfirmed);
  const box = useRef<HTMLDivElement>(null);
  const follow = useRef(true);
  // A gap row says that part of the meeting is being lost right now, so it
  // is spoken; the ordinary rows stay silent, as reading the meeting aloud
  // over itself would drown it.
  const newestGap = lastGap(segments);
  useSpokenNews(newestGap, () => ({
    parts: newestGap
      ? [
          `${t("transcript.gapBadge")} ${formatRange(newestGap.startMs, newestGap.endMs)}`,
          t(gapBodyKey(newestGap.reason)),
        ]
      : [],
  }));

  const onScroll = () => {
    const el = box.current;
    if (el) follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_THRESHOLD_PX;
  };
  useLayoutEffect(() => {
    const el = box.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [segments]);

  return (
    <div data-testid="live-session" className="mx-auto flex w-full max-w-2xl flex-1 flex-col px-6 pb-6">
      <div className="mb-3 flex flex-wrap gap-2">
        <StreamChip label={t("live.mic")} active={micActive} on={t("live.on")} off={t("live.off")} />
        <StreamChip label={t("live.system")} active={systemActive} on={t("live.on")} off={t("live.off")} />
      </div>
      {/* A scroll box must be reachable by keyboard to be scrolled by it; it
          is also where focus lands when the live view opens. It fills the
          height left to it but always keeps room for three one-line rows;
          its growth starts from nothing, so a long transcript scrolls inside
          it instead of stretching the view. */}
      <div
        ref={box}
        onScroll={onScroll}
        role="region"
        aria-label={t("final.title")}
        tabIndex={0}
        data-screen-heading
        data-testid="live-transcript"
        className="min-h-[13.5rem] flex-[1_1_0px] overflow-y-auto rounded-lg border border-subtle bg-raised p-4">
        {segments.length === 0 ? (
          <p className="text-sm text-muted">{t("live.listening")}</p>
        ) : (
          <TranscriptList segments={segments} />
        )}
      </div>
      <div className="mt-4 flex gap-3">
        {/* Busy, not disabled, while the stop is in flight: focus stays on it
            until the next screen takes it, and a disabled button cannot hold
            focus. */}
        <button
          type="button"
          data-testid="live-stop"
          aria-disabled={stopping}
          onClick={() => {
            if (!stopping) onStop();
          }}
          className="min-h-control-lg flex-1 rounded-full bg-primary-strong px-5 py-2 text-sm font-semibold text-on-primary hover:bg-primary-strong-hover aria-disabled:cursor-wait aria-disabled:opacity-50">
          {t("live.stop")}
        </button>
        <button type="button" data-testid="live-object" onClick={dialog.show} className={objectButtonClass}>
          {t("live.object")}
        </button>
      </div>
      {dialog.open && <ObjectionDialog titleId="objection-title" onConfirm={dialog.confirm} onCancel={dialog.cancel} />}
    </div>
  );
}

function lastGap(rows: readonly TranscriptRow[]): TranscriptRow | null {
  for (let i = rows.length - 1; i >= 0; i--) if (rows[i].kind === "gap") return rows[i];
  return null;
}

interface SpokenProgress {
  baseline: number | null;
  lowestQuarter: number;
  uncounted: boolean;
}

const NOTHING_SPOKEN: SpokenProgress = { baseline: null, lowestQuarter: Infinity, uncounted: false };

// Progress comes every second; it is spoken coarsely: the first countable
// reading, then each quarter of that first backlog as it is first worked
// off, and the first reading that cannot be counted. A backlog that grows
// again says nothing until it falls below a quarter not yet spoken.
function nextSpokenProgress(spoken: SpokenProgress, progress: DrainProgressEvent): SpokenProgress | null {
  if (progress.pendingAudioMs <= 0) return spoken.uncounted ? null : { ...spoken, uncounted: true };
  const baseline = spoken.baseline ?? progress.pendingAudioMs;
  const quarter = Math.ceil((progress.pendingAudioMs / baseline) * 4);
  return quarter < spoken.lowestQuarter ? { ...spoken, baseline, lowestQuarter: quarter } : null;
}

function ReadingBox({ testId, label, children }: { testId: string; label: string; children: ReactNode }) {
  return (
    <div data-testid={testId} className="rounded-lg border border-subtle bg-surface px-4 py-3">
      <p className="text-xs font-medium tracking-wide text-muted uppercase">{label}</p>
      {children}
    </div>
  );
}

export function FinishingPanel({
  progress,
  onObjectConfirmed,
}: {
  progress: DrainProgressEvent | null;
  onObjectConfirmed: () => void;
}) {
  const { t } = useI18n();
  const dialog = useObjectionDialog(onObjectConfirmed);
  const countable = progress !== null && progress.pendingAudioMs > 0;
  const eta = progress?.etaMs;
  const waitText = countable && typeof eta === "number" ? formatDuration(Math.max(1, eta)) : null;

  const speak = useSpeak();
  const spoken = useRef(NOTHING_SPOKEN);
  useEffect(() => {
    if (!progress) return;
    const next = nextSpokenProgress(spoken.current, progress);
    if (!next) return;
    spoken.current = next;
    speak({
      parts: countable
        ? [
            `${t("finishing.remainingLabel")}: ${formatDuration(progress.pendingAudioMs)}`,
            waitText && `${t("finishing.etaLabel")}: ${waitText}`,
          ]
        : [t("finishing.uncounted")],
    });
  }, [progress, countable, waitText, speak, t]);

  let remaining;
  if (!progress) remaining = <p className="text-sm text-muted">{t("finishing.measuring")}</p>;
  else if (countable)
    remaining = (
      <>
        <p className="text-3xl font-semibold tabular-nums">{formatDuration(progress.pendingAudioMs)}</p>
        {progress.pendingWindows > 0 && (
          <p className="text-xs text-muted">
            <span className="tabular-nums">{progress.pendingWindows}</span>{" "}
            {t(progress.pendingWindows === 1 ? "finishing.windowsOne" : "finishing.windows")}
          </p>
        )}
      </>
    );
  else remaining = <p className="text-sm leading-relaxed text-foreground">{t("finishing.uncounted")}</p>;

  return (
    <div
      data-testid="finishing-panel"
      className="mx-auto flex w-full max-w-2xl flex-1 flex-col justify-center px-6 pb-6">
      <div className="rounded-2xl border border-subtle bg-raised p-6">
        <h2 tabIndex={-1} data-screen-heading className="text-lg font-semibold tracking-tight text-foreground">
          {t("finishing.title")}
        </h2>
        <p className="mt-2 text-sm leading-relaxed text-muted">{t("finishing.body")}</p>
        <div className="mt-6">
          <ReadingBox testId="finishing-remaining" label={t("finishing.remainingLabel")}>
            {remaining}
          </ReadingBox>
        </div>
        <div className="mt-3">
          <ReadingBox testId="finishing-eta" label={t("finishing.etaLabel")}>
            {waitText === null ? (
              <p className="text-sm leading-relaxed text-muted">
                {t(progress && !countable ? "finishing.etaUncounted" : "finishing.etaUnknown")}
              </p>
            ) : (
              <>
                <p className="text-xl font-semibold tabular-nums">{waitText}</p>
                {progress && !progress.converging && (
                  <p className="text-xs leading-relaxed text-warning">{t("finishing.etaNotShrinking")}</p>
                )}
              </>
            )}
          </ReadingBox>
        </div>
        <p
          data-testid="finishing-warning"
          className="mt-4 rounded-lg border border-warning/40 bg-warning-surface px-4 py-3 text-sm leading-relaxed text-foreground">
          {t("finishing.warning")}
        </p>
        <p className="mt-4 text-xs leading-relaxed text-muted">{t("finishing.stillObjectable")}</p>
        <button
          type="button"
          data-testid="finishing-object"
          onClick={dialog.show}
          className={`mt-3 w-full ${objectButtonClass}`}>
          {t("live.object")}
        </button>
      </div>
      {dialog.open && (
        <ObjectionDialog
          titleId="finishing-objection-title"
          confirmTestId="finishing-object-confirm"
          cancelTestId="finishing-object-cancel"
          onConfirm={dialog.confirm}
          onCancel={dialog.cancel}
        />
      )}
    </div>
  );
}
