// The form of the setup screen: model choice and download, microphone,
// system audio, transcription language, the probe panel and Start. Start
// only hands the choices to the root, which shows the announcement first.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import * as bridge from "../bridge";
import type { DeviceInfo, ModelProgressEvent } from "../bridge";
import { formatBytes, formatMegabytes } from "../app/format";
import type { ModelListEntry, StartRequest } from "../app/types";
import { useCoreEvent } from "../app/useCoreEvent";
import { useFocusHandoff } from "../app/useFocusHandoff";
import { useLatest } from "../app/useLatest";
import { useMounted } from "../app/useMounted";
import { ListboxSelect, ToggleSwitch } from "../components/ListboxSelect";
import { useSpeak, useSpokenNews } from "../components/LiveRegions";
import { WarningIcon } from "../components/icons";
import { tintOverSurface } from "../components/badgeTint";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";
import { CapabilityProbePanel, useProbeState, useSpokenProbeOutcome } from "./CapabilityProbePanel";

export function defaultModelId(models: readonly ModelListEntry[]): string | null {
  let best: string | null = null;
  let bestScore = -1;
  for (const m of models) {
    const score =
      (m.status === "downloaded" ? 100 : 0) + (m.id.includes("base") ? 20 : 0) + (m.id.includes("tiny") ? 10 : 0);
    if (score > bestScore) {
      best = m.id;
      bestScore = score;
    }
  }
  return best;
}

export const isRecommendedModel = (m: ModelListEntry) => m.id.includes("tiny") || m.id.includes("base");

const encoderMissing = (m: ModelListEntry) => m.status === "downloaded" && m.coreMlEncoder === "missing";
const isComplete = (m: ModelListEntry) => m.status === "downloaded" && !encoderMissing(m);

const PHASE_LABELS: Record<string, TextKey> = {
  coreMlEncoder: "setup.phaseEncoder",
  unpackingEncoder: "setup.phaseUnpacking",
  preparingNeuralEngine: "setup.phasePreparing",
};

export function progressView(entry: ModelProgressEvent | undefined, t: (k: TextKey) => string) {
  const preparing = entry?.phase === "preparingNeuralEngine";
  const total = entry?.totalBytes;
  const percent =
    entry && typeof total === "number" && total > 0
      ? Math.min(100, Math.round((entry.downloadedBytes / total) * 100))
      : null;
  const label = entry ? t(PHASE_LABELS[entry.phase] ?? "setup.phaseWeights") : t("setup.downloading");
  let text = label;
  if (entry && !preparing) {
    text += ` ${formatBytes(entry.downloadedBytes)}`;
    if (typeof total === "number") text += ` / ${formatBytes(total)}`;
    if (percent !== null) text += ` (${percent}%)`;
  }
  return { label, text, percent, preparing, width: preparing ? 100 : (percent ?? 0) };
}

export function SetupForm({
  desktop,
  onStart,
  focusStart = false,
}: {
  desktop: boolean;
  onStart: (request: StartRequest) => void;
  // Give focus back to Start (which opened the announcement) once the fresh
  // form can start again, unless the user has moved on by then.
  focusStart?: boolean;
}) {
  const { t } = useI18n();
  const [models, setModels] = useState<ModelListEntry[]>([]);
  const [devices, setDevices] = useState<DeviceInfo[]>([]);
  const [loading, setLoading] = useState(desktop);
  const [loadFailed, setLoadFailed] = useState(false);
  const [reloadCount, setReloadCount] = useState(0);
  const [selectedModelId, setSelectedModelId] = useState<string | null>(null);
  const [microphone, setMicrophone] = useState<string | null>(null);
  const [systemAudio, setSystemAudio] = useState(true);
  const [language, setLanguage] = useState<StartRequest["language"]>("auto");
  const [downloadingModelId, setDownloadingModelId] = useState<string | null>(null);
  const [downloadFailed, setDownloadFailed] = useState(false);
  const [progress, setProgress] = useState<Record<string, ModelProgressEvent>>({});
  const alive = useMounted();
  const probe = useProbeState(desktop);
  const form = useRef<HTMLElement>(null);
  const handOff = useFocusHandoff(form);
  // Only a load that Retry asked for moves focus to its outcome. The failure
  // itself is said whether asked for or not: Retry's name does not tell it.
  const retried = useRef(false);
  useSpokenNews(loadFailed || null, () => ({ parts: [t("setup.loadFailed")] }));
  const speak = useSpeak();
  const words = useLatest(t);

  useEffect(() => {
    if (!desktop) return;
    let current = true;
    Promise.all([bridge.listModels(), bridge.listDevices()]).then(
      ([m, d]) => {
        if (!current) return;
        const list = m as ModelListEntry[];
        // What a Retry brings: the model choice, or the box saying there is none.
        if (retried.current)
          handOff('[role="radio"][tabindex="0"], [data-testid="setup-models-empty"]', { onward: true });
        retried.current = false;
        setModels(list);
        setDevices(d);
        setSelectedModelId((sel) => sel ?? defaultModelId(list));
        setLoading(false);
      },
      () => {
        if (!current) return;
        if (retried.current) handOff('[data-testid="setup-retry"]', { onward: true });
        retried.current = false;
        setLoadFailed(true);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [desktop, reloadCount, handOff]);

  useCoreEvent(bridge.onModelProgress, (p) => setProgress((map) => ({ ...map, [p.modelId]: p })), desktop);

  const selected = models.find((m) => m.id === selectedModelId) ?? null;
  const verdict = probe.verdict && probe.verdict.modelId === selectedModelId ? probe.verdict : null;
  useSpokenProbeOutcome(probe, selectedModelId);

  // Measure a downloaded model that has no verdict yet; the core ignores a
  // request while a run is going or a fresh verdict exists.
  useEffect(() => {
    if (desktop && selected && selected.status === "downloaded" && !verdict) {
      bridge.startProbe(selected.id).catch(() => undefined);
    }
  }, [desktop, selected, verdict]);

  // The Download button gives way to the progress bar, and the progress bar
  // to the model's row (now downloaded) or to the button again with the
  // failure under it; focus goes along each step, and where it lands tells
  // the outcome (the row's status, the button's description). When the user
  // has moved focus on, the outcome is said instead.
  const download = async (id: string, name: string) => {
    handOff(`[data-testid="download-progress-${id}"]`);
    setDownloadingModelId(id);
    setDownloadFailed(false);
    const outcome = (key: TextKey) => () => speak({ parts: [`${name}: ${words.current(key)}`] });
    try {
      await bridge.downloadModel(id);
      const list = (await bridge.listModels()) as ModelListEntry[];
      handOff(`[data-testid="model-row-${id}"]`, { onward: true, otherwise: outcome("setup.modelDownloaded") });
      if (alive.current) setModels(list);
    } catch {
      handOff('[data-testid="setup-download"]', { onward: true, otherwise: outcome("setup.downloadFailed") });
      if (alive.current) setDownloadFailed(true);
    } finally {
      if (alive.current) {
        setDownloadingModelId(null);
        setProgress((map) => {
          const next = { ...map };
          delete next[id];
          return next;
        });
      }
    }
  };

  const request = (): StartRequest | null =>
    selectedModelId ? { modelId: selectedModelId, microphone, systemAudio, language } : null;
  const start = () => {
    const r = request();
    if (r) onStart(r);
  };
  const canStart = desktop && !loading && downloadingModelId === null && selected?.status === "downloaded";
  const startButton = useRef<HTMLButtonElement>(null);
  const focusStartPending = useRef(focusStart);
  useEffect(() => {
    if (!focusStartPending.current || !canStart) return;
    focusStartPending.current = false;
    const at = document.activeElement;
    if (!at || at === document.body || at.hasAttribute("data-screen-heading")) startButton.current?.focus();
  }, [canStart]);

  const inputs = devices.filter((d) => d.kind === "input");
  const micOptions = [
    { value: "", label: t("setup.micDefault") },
    ...inputs.map((d) => ({ value: d.name, label: d.name })),
  ];

  // One radio group, one Tab stop (the chosen row, else the first); the arrow
  // keys move the choice and focus with it, wrapping at the ends.
  const tabStop = models.some((m) => m.id === selectedModelId) ? selectedModelId : models[0]?.id;
  const onRowKey = (index: number) => (e: KeyboardEvent<HTMLElement>) => {
    const step = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 }[e.key];
    if (e.key === " " || e.key === "Enter") {
      e.preventDefault();
      setSelectedModelId(models[index].id);
    } else if (step !== undefined && models.length > 0) {
      e.preventDefault();
      const next = (index + step + models.length) % models.length;
      setSelectedModelId(models[next].id);
      const group = e.currentTarget.closest('[role="radiogroup"]');
      group?.querySelectorAll<HTMLElement>('[role="radio"]')[next]?.focus();
    }
  };

  return (
    <section ref={form} data-testid="setup-form" className="mx-auto flex w-full max-w-2xl flex-col gap-6 px-6 pb-8">
      <h2 className="text-lg font-semibold">{t("setup.title")}</h2>
      {!desktop && (
        <div
          data-testid="desktop-required"
          className="flex gap-3 rounded-lg border border-warning/50 bg-warning-surface px-4 py-3">
          <WarningIcon className="mt-0.5 size-4 shrink-0 text-warning" />
          <p className="text-sm leading-relaxed">{t("app.desktopRequired")}</p>
        </div>
      )}
      {loadFailed && (
        <div
          data-testid="setup-load-failed"
          className="flex flex-wrap items-center justify-between gap-3 rounded-lg border border-danger/40 bg-danger-surface px-4 py-3">
          <p className="text-sm text-danger">{t("setup.loadFailed")}</p>
          <button
            type="button"
            data-testid="setup-retry"
            onClick={() => {
              retried.current = true;
              handOff('[data-testid="setup-models-empty"]');
              setLoading(true);
              setLoadFailed(false);
              setReloadCount((n) => n + 1);
            }}
            className="min-h-control-sm rounded-full border border-danger/60 px-3 py-1 text-sm text-danger hover:bg-hover">
            {t("setup.retry")}
          </button>
        </div>
      )}
      <fieldset className="flex flex-col gap-2">
        <legend id="setup-model-legend" className="mb-2 text-sm font-medium">
          {t("setup.model")}
        </legend>
        {models.length === 0 ? (
          <div
            tabIndex={-1}
            data-testid="setup-models-empty"
            className="rounded-lg border border-dashed border-subtle p-4 text-center text-sm text-muted">
            {loading ? "…" : t("setup.noModels")}
          </div>
        ) : (
          <div role="radiogroup" aria-labelledby="setup-model-legend" className="flex flex-col gap-2">
            {models.map((m, index) => {
              const isSelected = m.id === selectedModelId;
              const sizeMb = m.status !== "downloaded" || encoderMissing(m) ? m.remainingDownloadMb : m.totalDownloadMb;
              // The Download button sits beside the radio, not inside it: a
              // control within a control is lost to assistive technology.
              return (
                <div
                  key={m.id}
                  className={`rounded-lg border ${
                    isSelected ? "border-primary bg-primary/10 hover:bg-primary/15" : "border-subtle bg-surface"
                  }`}>
                  <div
                    role="radio"
                    aria-checked={isSelected}
                    tabIndex={m.id === tabStop ? 0 : -1}
                    data-testid={`model-row-${m.id}`}
                    onClick={() => setSelectedModelId(m.id)}
                    onKeyDown={onRowKey(index)}
                    className="flex cursor-pointer flex-wrap items-center gap-x-3 gap-y-1 rounded-lg px-4 py-3">
                    <span
                      aria-hidden="true"
                      className={`flex size-4 shrink-0 items-center justify-center rounded-full border ${isSelected ? "border-primary" : "border-line"}`}>
                      {isSelected && (
                        // Drawn in the high-contrast theme's highlight too,
                        // where the tint and the border colour are gone.
                        <span className="size-2 rounded-full bg-primary forced-colors:bg-[Highlight] forced-colors:forced-color-adjust-none" />
                      )}
                    </span>
                    <span className="font-medium">{m.displayName}</span>
                    {isRecommendedModel(m) && (
                      <span className={`rounded-full px-2 py-0.5 text-[11px] text-success ${tintOverSurface.success}`}>
                        {t("setup.modelRecommended")}
                      </span>
                    )}
                    <span data-testid={`model-size-${m.id}`} className="ml-auto text-sm text-muted tabular-nums">
                      {formatMegabytes(sizeMb)}
                    </span>
                    <span className={`text-sm ${m.status === "downloaded" ? "text-success" : "text-muted"}`}>
                      {t(
                        m.status === "downloaded"
                          ? "setup.modelDownloaded"
                          : m.status === "partial"
                            ? "setup.modelPartial"
                            : "setup.modelNotDownloaded",
                      )}
                    </span>
                    {encoderMissing(m) && <span className="text-sm text-muted">{t("setup.encoderMissing")}</span>}
                  </div>
                  {isSelected && !isComplete(m) && (
                    <div className="flex flex-col gap-2 px-4 pb-3">
                      {downloadingModelId === m.id ? (
                        <DownloadProgress modelId={m.id} entry={progress[m.id]} />
                      ) : (
                        <button
                          type="button"
                          data-testid="setup-download"
                          disabled={downloadingModelId !== null}
                          aria-describedby={downloadFailed ? "setup-download-failed" : undefined}
                          onClick={() => void download(m.id, m.displayName)}
                          className="min-h-control-sm self-start rounded-full bg-primary-strong px-3 py-1 text-sm font-medium text-on-primary hover:bg-primary-strong-hover disabled:cursor-not-allowed disabled:opacity-50">
                          {t(encoderMissing(m) ? "setup.encoderDownload" : "setup.download")}
                        </button>
                      )}
                      {downloadFailed && (
                        <p
                          id="setup-download-failed"
                          data-testid="setup-download-failed"
                          className="text-sm text-danger">
                          {t("setup.downloadFailed")}
                        </p>
                      )}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
        )}
        {selected && selected.status !== "downloaded" && (
          <p data-testid="setup-model-required" className="text-sm text-muted">
            {t("setup.modelRequired")}
          </p>
        )}
      </fieldset>
      <div className="flex flex-col gap-5 rounded-lg border border-line bg-surface p-6">
        <div className="flex flex-col gap-2">
          <label id="mic-label" htmlFor="mic" className="text-sm font-medium">
            {t("setup.microphone")}
          </label>
          <ListboxSelect
            id="mic"
            labelId="mic-label"
            value={microphone ?? ""}
            options={micOptions}
            placeholder={t("setup.micDefault")}
            onChange={(v) => setMicrophone(v === "" ? null : v)}
          />
          {desktop && !loading && inputs.length === 0 && (
            <p data-testid="setup-no-mics" className="text-sm text-muted">
              {t("setup.noMics")}
            </p>
          )}
        </div>
        <div className="flex items-center justify-between gap-4">
          <span id="system-audio-label" className="text-sm font-medium">
            {t("setup.systemAudio")}
          </span>
          <ToggleSwitch
            id="system-audio"
            checked={systemAudio}
            onChange={setSystemAudio}
            labelledBy="system-audio-label"
          />
        </div>
        <div className="flex flex-col gap-2">
          <label id="language-label" htmlFor="language" className="text-sm font-medium">
            {t("setup.language")}
          </label>
          <ListboxSelect
            id="language"
            labelId="language-label"
            value={language}
            options={[
              { value: "auto", label: t("setup.langAuto") },
              { value: "de", label: t("setup.langDe") },
              { value: "en", label: t("setup.langEn") },
            ]}
            onChange={(v) => setLanguage(v as StartRequest["language"])}
          />
        </div>
      </div>
      {desktop && <CapabilityProbePanel phase={probe.phase} verdict={verdict} onTryAnyway={start} />}
      <button
        ref={startButton}
        type="button"
        data-testid="setup-start"
        disabled={!canStart}
        onClick={start}
        className="min-h-control-lg w-full rounded-full bg-primary-strong px-5 py-2 font-semibold text-on-primary hover:bg-primary-strong-hover disabled:cursor-not-allowed disabled:opacity-50">
        {t("setup.start")}
      </button>
    </section>
  );
}

function DownloadProgress({ modelId, entry }: { modelId: string; entry: ModelProgressEvent | undefined }) {
  const { t } = useI18n();
  const view = progressView(entry, t);
  return (
    <div className="flex flex-col gap-1">
      <div
        role="progressbar"
        tabIndex={-1}
        data-testid={`download-progress-${modelId}`}
        aria-label={view.label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={view.percent !== null && !view.preparing ? view.percent : undefined}
        className="h-1.5 w-full overflow-hidden rounded-full bg-foreground/10">
        {/* An SVG attribute, not a style: the page's policy allows no inline styles. */}
        <svg className="block h-full w-full" viewBox="0 0 100 1" preserveAspectRatio="none" aria-hidden="true">
          <rect
            data-testid={`download-bar-${modelId}`}
            data-indeterminate={view.preparing ? "true" : undefined}
            width={view.width}
            height="1"
            className={`fill-primary ${view.preparing ? "motion-safe:animate-pulse" : ""}`}
          />
        </svg>
      </div>
      <p data-testid="download-phase-label" className="text-xs text-muted tabular-nums">
        {view.text}
      </p>
    </div>
  );
}
