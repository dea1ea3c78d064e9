// What the probe found out about this machine for the selected model. It
// advises only: it never changes the selection and never blocks Start.
import { useCallback, useEffect, useRef, useState } from "react";
import * as bridge from "../bridge";
import { useCoreEvent } from "../app/useCoreEvent";
import { useMounted } from "../app/useMounted";
import { formatDuration, formatGigabytes } from "../app/format";
import { tintOverSurface } from "../components/badgeTint";
import { useSpeak } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";

export interface ProbePhase {
  phase: string;
  waitedMs?: number;
  pass?: number;
  of?: number;
  [key: string]: unknown;
}

export interface BucketReason {
  reason: string;
  name?: string;
  cores?: number;
  physical?: number;
  performance?: number | null;
  bytes?: number;
  [key: string]: unknown;
}

export interface QuietConditions {
  // "quiet", "under_load" or "unknown"; any other value reads as "unknown".
  conditions: string;
  waitedMs: number;
  why?: { loud: string; busy?: number }[];
}

export interface Projection {
  outcome: string;
  meetings: { meetingSeconds: number; lagSeconds: number | null }[];
}

export interface NetworkFinding {
  network: string;
  rttMs?: number;
  upload?: { bytes: number; elapsedMs: number } | null;
}

export interface ProbeVerdict {
  modelId: string;
  measuredAtMs?: number;
  bucket: { suggestedModel: string | null; fasterAlternative: string | null; reasons: BucketReason[] };
  conditions: QuietConditions;
  projectionMedian: Projection | null;
  projectionWorst: Projection | null;
  passes: { timedPasses: number } | null;
  isUpperBound: boolean;
  speechRatioIsEstimated: boolean;
  network: NetworkFinding;
}

export interface ProbeStateView {
  phase: ProbePhase;
  verdict: ProbeVerdict | null;
}

const PHASE_KEYS: Record<string, TextKey> = {
  idle: "probe.phase.idle",
  readingMachine: "probe.phase.readingMachine",
  waitingForQuiet: "probe.phase.waitingForQuiet",
  measuring: "probe.phase.measuring",
  checkingNetwork: "probe.phase.checkingNetwork",
  done: "probe.phase.done",
  failed: "probe.phase.failed",
};

export function phaseLine(phase: ProbePhase, t: (k: TextKey) => string): string {
  const text = t(PHASE_KEYS[phase.phase] ?? "probe.phase.idle");
  if (phase.phase === "waitingForQuiet") return `${text} · ${formatDuration(phase.waitedMs ?? 0)}`;
  if (phase.phase === "measuring") return `${text} · ${t("probe.phase.pass")} ${phase.pass} / ${phase.of}`;
  return text;
}

const RUNNING_PHASES = new Set(["readingMachine", "waitingForQuiet", "measuring", "checkingNetwork"]);

const verdictKey = (verdict: ProbeVerdict | null) =>
  verdict ? `${verdict.modelId} ${String(verdict.measuredAtMs)}` : null;

// A run's outcome is said once it is known: that it did not finish, or the
// suggestion of the verdict it brought (for the selected model only, as the
// panel shows no other). A verdict the page comes across without a run (the
// stored one at start, another model's on choosing it) is no news; and as
// "done" also comes before the new verdict is stored, the verdict held when
// the run began does not count as its outcome.
export function useSpokenProbeOutcome(probe: ProbeStateView, selectedModelId: string | null) {
  const { t } = useI18n();
  const speak = useSpeak();
  const run = useRef<{ before: string | null } | null>(null);
  useEffect(() => {
    const { phase, verdict } = probe;
    if (RUNNING_PHASES.has(phase.phase)) {
      run.current ??= { before: verdictKey(verdict) };
      return;
    }
    if (run.current === null) return;
    if (phase.phase === "failed") {
      run.current = null;
      speak({ parts: [`${t("probe.title")}: ${t("probe.phase.failed")}`] });
      return;
    }
    if (phase.phase !== "done" || verdict === null || verdictKey(verdict) === run.current.before) return;
    run.current = null;
    if (verdict.modelId !== selectedModelId) return;
    const { suggestedModel, fasterAlternative } = verdict.bucket;
    speak({
      parts: [
        `${t("probe.title")}: ${t("probe.phase.done")}`,
        suggestedModel === null ? t("probe.suggestionNone") : `${t("probe.suggestion")}: ${suggestedModel}`,
        fasterAlternative === null ? null : `${t("probe.alternative")}: ${fasterAlternative}`,
      ],
    });
  }, [probe, selectedModelId, speak, t]);
}

const INITIAL_PROBE: ProbeStateView = { phase: { phase: "idle" }, verdict: null };

export function useProbeState(desktop: boolean) {
  const [probe, setProbe] = useState<ProbeStateView>(INITIAL_PROBE);
  const alive = useMounted();
  const refresh = useCallback(
    () =>
      bridge.probeState().then(
        (answer) => {
          if (alive.current && answer) setProbe(answer as ProbeStateView);
        },
        () => undefined,
      ),
    [alive],
  );
  useEffect(() => {
    if (desktop) void refresh();
  }, [desktop, refresh]);
  // The core reports "done" before and after it stores the verdict, so the
  // second refresh brings the new verdict.
  useCoreEvent(
    bridge.onProbeProgress,
    (payload) => {
      setProbe((p) => ({ ...p, phase: payload }));
      if (payload.phase === "done") void refresh();
    },
    desktop,
  );
  return probe;
}

// The announcement replaces the setup form, probe panel and all, while a
// run may still be going: its outcome is said there, for the model the
// session is about to use.
export function SpokenProbeOutcome({ desktop, modelId }: { desktop: boolean; modelId: string }) {
  useSpokenProbeOutcome(useProbeState(desktop), modelId);
  return null;
}

type Line = { kind: "row"; label: TextKey; value: string } | { kind: "sentence"; text: TextKey };

const SENTENCES: Record<string, TextKey> = {
  chip_unknown: "probe.why.chipUnknown",
  cores_unknown: "probe.why.coresUnknown",
  memory_unknown: "probe.why.memoryUnknown",
  free_disk_unknown: "probe.why.freeDiskUnknown",
  disk_limited_suggestion: "probe.why.diskLimited",
  disk_insufficient: "probe.why.diskInsufficient",
  avx2: "probe.why.avx2",
  no_avx2: "probe.why.noAvx2",
  never_measured_on_this_class: "probe.why.neverMeasured",
  accuracy_floor: "probe.why.accuracyFloor",
  estimated_inputs: "probe.why.estimated",
  unread_inputs: "probe.why.unread",
};

export function reasonLine(r: BucketReason): Line | null {
  switch (r.reason) {
    case "chip":
      return { kind: "row", label: "probe.why.chip", value: String(r.name ?? "") };
    case "gpu_cores":
      return { kind: "row", label: "probe.why.gpuCores", value: String(r.cores ?? "") };
    case "cores": {
      const perf = r.performance;
      const value =
        typeof perf === "number" && perf !== r.physical ? `${r.physical} (${perf}×)` : String(r.physical ?? "");
      return { kind: "row", label: "probe.why.cores", value };
    }
    case "memory":
      return { kind: "row", label: "probe.why.memory", value: formatGigabytes(r.bytes ?? 0) };
    case "free_disk":
      return { kind: "row", label: "probe.why.freeDisk", value: formatGigabytes(r.bytes ?? 0) };
  }
  const sentence = SENTENCES[r.reason];
  return sentence ? { kind: "sentence", text: sentence } : null;
}

export function lagLabel(meetingSeconds: number): TextKey {
  const m = Math.round(meetingSeconds / 60);
  return m <= 30 ? "probe.lag.30" : m <= 60 ? "probe.lag.60" : "probe.lag.90";
}

export function lagValue(lagSeconds: number | null, t: (k: TextKey) => string): string {
  if (typeof lagSeconds !== "number" || !Number.isFinite(lagSeconds)) return t("probe.lag.never");
  if (lagSeconds <= 0) return t("probe.lag.none");
  return `${t("probe.lag.stillWorking")} ${formatDuration(lagSeconds * 1000)}`;
}

export function uploadSpeedText(upload: NetworkFinding["upload"]): string | null {
  if (!upload || upload.elapsedMs <= 0 || upload.bytes <= 0) return null;
  const speed = (upload.bytes * 8) / (upload.elapsedMs / 1000) / 1_000_000;
  if (!Number.isFinite(speed)) return null;
  return `${speed >= 10 ? Math.round(speed) : speed.toFixed(1)} Mbit/s`;
}

const OUTCOME_KEYS: Record<string, TextKey> = {
  stalled: "probe.outcome.stalled",
  falls_behind: "probe.outcome.fallsBehind",
  keeps_up_exactly: "probe.outcome.keepsUpExactly",
  keeps_up: "probe.outcome.keepsUp",
};

export function ReadingRow({ label, value, testId }: { label: string; value: string; testId?: string }) {
  return (
    <div className="flex items-baseline justify-between gap-3">
      <span className="text-xs text-muted">{label}</span>
      <span
        data-testid={testId}
        className="min-w-0 text-right text-xs font-medium text-foreground tabular-nums wrap-anywhere">
        {value}
      </span>
    </div>
  );
}

export function LoadBadge({ conditions }: { conditions: QuietConditions }) {
  const { t } = useI18n();
  if (conditions.conditions === "quiet") return null;
  return (
    <span
      data-testid="probe-load-badge"
      className={`shrink-0 rounded-full border border-warning/40 px-2 py-0.5 text-[11px] font-medium text-warning ${tintOverSurface.warning}`}>
      {t(conditions.conditions === "under_load" ? "probe.conditions.underLoadBadge" : "probe.conditions.unknownBadge")}
    </span>
  );
}

// Beside a badge, a block keeps at least 12rem and otherwise lets the badge
// move under it.
function ProjectionBlock({ projection, label, testId }: { projection: Projection; label: string; testId: string }) {
  const { t } = useI18n();
  return (
    <div data-testid={testId} className="flex min-w-0 flex-1 basis-48 flex-col gap-1">
      <p className="text-xs font-medium">{label}</p>
      <p className="text-sm">{t(OUTCOME_KEYS[projection.outcome] ?? "probe.outcome.stalled")}</p>
      {projection.meetings.map((m, i) => (
        <ReadingRow key={i} label={t(lagLabel(m.meetingSeconds))} value={lagValue(m.lagSeconds, t)} />
      ))}
    </div>
  );
}

function NetworkBlock({ network }: { network: NetworkFinding }) {
  const { t } = useI18n();
  const sentence: TextKey =
    network.network === "offline"
      ? "probe.network.offline"
      : network.network === "online"
        ? "probe.network.online"
        : "probe.network.notMeasured";
  const upload = network.network === "online" ? uploadSpeedText(network.upload) : null;
  return (
    <div data-testid="probe-network" className="flex flex-col gap-1">
      <p className="text-xs font-medium">{t("probe.network")}</p>
      <p className="text-sm text-muted">{t(sentence)}</p>
      {network.network === "online" && (
        <ReadingRow label={t("probe.network.rtt")} value={`${Math.round(network.rttMs ?? 0)} ms`} />
      )}
      {upload && <ReadingRow label={t("probe.network.upload")} value={upload} />}
    </div>
  );
}

function VerdictBlocks({ verdict }: { verdict: ProbeVerdict }) {
  const { t } = useI18n();
  const { bucket, conditions } = verdict;
  return (
    <div className="flex flex-col gap-5">
      <div data-testid="probe-suggestion" className="flex flex-col gap-1">
        {bucket.suggestedModel === null ? (
          <p className="text-sm">{t("probe.suggestionNone")}</p>
        ) : (
          <ReadingRow label={t("probe.suggestion")} value={bucket.suggestedModel} testId="probe-suggested-model" />
        )}
        {bucket.fasterAlternative !== null && (
          <ReadingRow label={t("probe.alternative")} value={bucket.fasterAlternative} testId="probe-alternative" />
        )}
        <p className="mt-2 text-xs font-medium">{t("probe.why")}</p>
        <div data-testid="probe-why" className="flex flex-col gap-1">
          {bucket.reasons.map((r, i) => {
            const line = reasonLine(r);
            if (!line) return null;
            return line.kind === "row" ? (
              <ReadingRow key={i} label={t(line.label)} value={line.value} />
            ) : (
              <p key={i} className="text-xs text-muted">
                {t(line.text)}
              </p>
            );
          })}
        </div>
      </div>
      {conditions.conditions === "quiet" ? (
        <p data-testid="probe-conditions-clean" className="text-xs text-muted">
          {t("probe.conditions.quiet")}
        </p>
      ) : (
        <div
          data-testid="probe-under-load"
          className="flex flex-col gap-2 rounded-md border border-warning/40 bg-warning-surface px-4 py-3">
          <div className="flex flex-wrap items-start justify-between gap-3">
            <p className="min-w-0 flex-1 basis-48 text-xs">
              {t(conditions.conditions === "under_load" ? "probe.conditions.underLoad" : "probe.conditions.unknown")}
            </p>
            <LoadBadge conditions={conditions} />
          </div>
          {conditions.conditions === "under_load" &&
            (conditions.why ?? []).map((loud, i) =>
              loud.loud === "cpu" ? (
                <ReadingRow
                  key={i}
                  label={t("probe.conditions.loudCpu")}
                  value={`${Math.round((loud.busy ?? 0) * 100)} %`}
                />
              ) : (
                <p key={i} className="text-xs">
                  {t("probe.conditions.loudMemory")}
                </p>
              ),
            )}
          <ReadingRow label={t("probe.conditions.waited")} value={formatDuration(conditions.waitedMs)} />
        </div>
      )}
      {verdict.projectionMedian !== null ? (
        <div data-testid="probe-projection" className="flex flex-col gap-4">
          <div className="flex flex-wrap items-start justify-between gap-3">
            <ProjectionBlock
              projection={verdict.projectionMedian}
              label={t("probe.passes.median")}
              testId="probe-median"
            />
            <LoadBadge conditions={conditions} />
          </div>
          {verdict.projectionWorst !== null && (
            <ProjectionBlock
              projection={verdict.projectionWorst}
              label={t("probe.passes.worst")}
              testId="probe-worst"
            />
          )}
          {verdict.passes !== null && (
            <div>
              <ReadingRow label={t("probe.passes.count")} value={String(verdict.passes.timedPasses)} />
              <p className="text-xs text-muted">{t("probe.passes.coldDiscarded")}</p>
            </div>
          )}
          {verdict.isUpperBound && (
            <p data-testid="probe-caveat-upper-bound" className="text-xs text-muted">
              {t("probe.caveat.upperBound")}
            </p>
          )}
          {verdict.speechRatioIsEstimated && (
            <p data-testid="probe-caveat-speech-ratio" className="text-xs text-muted">
              {t("probe.caveat.speechRatio")}
            </p>
          )}
        </div>
      ) : (
        <p data-testid="probe-no-passes" className="text-sm text-muted">
          {t("probe.passes.none")}
        </p>
      )}
      <NetworkBlock network={verdict.network} />
    </div>
  );
}

export function CapabilityProbePanel({
  phase,
  verdict,
  onTryAnyway,
}: {
  phase: ProbePhase;
  verdict: ProbeVerdict | null;
  onTryAnyway: () => void;
}) {
  const { t } = useI18n();
  if (!verdict && (phase.phase === "idle" || phase.phase === "done")) return null;
  return (
    <section
      data-testid="capability-probe"
      aria-label={t("probe.title")}
      className="mx-auto w-full max-w-2xl rounded-lg border border-line bg-surface p-6">
      <h3 className="mb-2 text-sm font-semibold">{t("probe.title")}</h3>
      {(!verdict || phase.phase !== "done") && (
        <p data-testid="probe-phase" className="mb-3 text-sm text-muted">
          {phaseLine(phase, t)}
        </p>
      )}
      {verdict && <VerdictBlocks verdict={verdict} />}
      <div className="mt-5 border-t border-subtle pt-4">
        <button
          type="button"
          data-testid="probe-try-anyway"
          onClick={onTryAnyway}
          className="min-h-control-md w-full rounded-md border border-line px-3 py-2 text-sm hover:bg-hover">
          {t("probe.tryAnyway")}
        </button>
        <p className="mt-2 text-center text-xs text-muted">{t("probe.tryAnywayNote")}</p>
      </div>
    </section>
  );
}
