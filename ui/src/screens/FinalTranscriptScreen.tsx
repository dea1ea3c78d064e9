import { useEffect, useRef, useState } from "react";
import type { Completeness, TranscriptRow } from "../app/types";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import { TranscriptList, transcriptText } from "./TranscriptList";

export const COPIED_MS = 2000;

// True for COPIED_MS after a successful copy; a further copy meanwhile does
// not extend it.
export function useCopiedFlag() {
  const [copied, setCopied] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const markCopied = () => {
    setCopied(true);
    timers.current.push(setTimeout(() => setCopied(false), COPIED_MS));
  };
  return [copied, markCopied] as const;
}

export async function writeClipboard(text: string): Promise<boolean> {
  try {
    if (!globalThis.navigator?.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function IncompleteBanner({
  titleKey,
  bodyKey,
  hasGap,
  testId,
}: {
  titleKey: "final.unconfirmedTitle" | "final.incompleteTitle";
  bodyKey: "final.unconfirmedBody" | "final.incompleteBody";
  hasGap: boolean;
  testId: string;
}) {
  const { t } = useI18n();
  // It comes with the screen that holds it, so it is spoken from the page's
  // own live region rather than being one itself.
  useSpokenNews(titleKey, () => ({ parts: [t(titleKey), t(bodyKey), hasGap ? t("final.incompleteGapHint") : null] }), {
    atFirst: true,
  });
  return (
    <div data-testid={testId} className="mb-4 rounded-lg border border-warning/50 bg-warning-surface px-4 py-3">
      <p className="text-sm font-semibold text-foreground">{t(titleKey)}</p>
      <p className="mt-1 text-sm leading-relaxed text-foreground">{t(bodyKey)}</p>
      {hasGap && <p className="mt-1 text-sm leading-relaxed text-muted">{t("final.incompleteGapHint")}</p>}
    </div>
  );
}

export function FinalTranscriptScreen({
  segments,
  completeness,
  onNewSession,
}: {
  segments: readonly TranscriptRow[];
  completeness: Completeness;
  onNewSession: () => void;
}) {
  const { t } = useI18n();
  const [copied, markCopied] = useCopiedFlag();
  const copy = async () => {
    if (await writeClipboard(transcriptText(segments, t))) markCopied();
  };
  const unconfirmed = completeness === "unconfirmed";
  return (
    <section data-testid="final-screen" className="mx-auto max-w-2xl px-6 pb-16">
      {/* The buttons move under the title when both do not fit side by side. */}
      <div className="mb-4 flex flex-wrap items-center justify-between gap-x-4 gap-y-2">
        <h2 tabIndex={-1} data-screen-heading className="text-lg font-semibold tracking-tight text-foreground">
          {t("final.title")}
        </h2>
        <div className="flex flex-wrap gap-2">
          <button
            type="button"
            data-testid="final-copy"
            disabled={segments.length === 0}
            onClick={copy}
            className="min-h-control-sm rounded-full border border-subtle bg-raised px-3 py-1 text-sm font-medium text-foreground hover:bg-hover disabled:cursor-not-allowed disabled:opacity-50">
            {t(copied ? "final.copied" : "final.copy")}
          </button>
          <button
            type="button"
            data-testid="final-new-session"
            onClick={onNewSession}
            className="min-h-control-sm rounded-full bg-primary-strong px-3 py-1 text-sm font-medium text-on-primary hover:bg-primary-strong-hover">
            {t("final.newSession")}
          </button>
        </div>
      </div>
      {completeness !== "complete" && (
        <IncompleteBanner
          testId="transcript-incomplete"
          titleKey={unconfirmed ? "final.unconfirmedTitle" : "final.incompleteTitle"}
          bodyKey={unconfirmed ? "final.unconfirmedBody" : "final.incompleteBody"}
          hasGap={segments.some((s) => s.kind === "gap")}
        />
      )}
      <div data-testid="final-transcript" className="rounded-lg border border-subtle bg-raised p-4 select-text">
        {segments.length === 0 ? (
          <p className="text-sm text-muted">{t("final.empty")}</p>
        ) : (
          <TranscriptList segments={segments} />
        )}
      </div>
    </section>
  );
}
