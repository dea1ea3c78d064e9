// What became of a saved meeting's deletion: deleted, deleted with its text
// not confirmed destroyed, or not deleted. The root holds the report, not
// the saved meetings' section: the user may leave for a session while the
// deletion runs, and its outcome (above all a residue, which says the text
// may still be on this device) must reach them wherever they are, and still
// be on the list when they come back.
import { useCallback, useMemo, useState } from "react";
import { formatDateTime } from "../app/format";
import { WarningIcon } from "../components/icons";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import { ReasonLine, spokenReason } from "./PersistenceWarning";

export interface PurgeOutcome {
  existed: boolean;
  bytesDestroyed: boolean;
  residueReason: string | null;
}

export interface DeletionReport {
  kind: "deleted" | "residue" | "failed";
  meetingStartedAtMs: number;
  reason: string | null;
}

export type DeletionSettled =
  | { ok: true; meetingStartedAtMs: number; outcome: PurgeOutcome }
  | { ok: false; meetingStartedAtMs: number; reason: string | null };

export interface Deletions {
  report: DeletionReport | null;
  // Deletions that went through so far: the list loads again after each,
  // also after one that settled while the list was not on screen.
  purged: number;
  clear: () => void;
  settle: (settled: DeletionSettled) => void;
}

export function useDeletions(): Deletions {
  const [report, setReport] = useState<DeletionReport | null>(null);
  const [purged, setPurged] = useState(0);
  const clear = useCallback(() => setReport(null), []);
  const settle = useCallback((s: DeletionSettled) => {
    if (s.ok) {
      const destroyed = s.outcome?.bytesDestroyed === true;
      setReport({
        kind: destroyed ? "deleted" : "residue",
        meetingStartedAtMs: s.meetingStartedAtMs,
        reason: destroyed ? null : (s.outcome?.residueReason ?? null),
      });
      setPurged((n) => n + 1);
    } else setReport({ kind: "failed", meetingStartedAtMs: s.meetingStartedAtMs, reason: s.reason });
  }, []);
  return useMemo(() => ({ report, purged, clear, settle }), [report, purged, clear, settle]);
}

// Said from wherever the user is when the deletion settles. One that may
// have left the meeting's text on this device interrupts.
export function SpokenDeletionReport({ report }: { report: DeletionReport | null }) {
  const { t, lang } = useI18n();
  useSpokenNews(report, () => {
    if (!report) return { parts: [] };
    const when = formatDateTime(report.meetingStartedAtMs, lang);
    if (report.kind === "deleted") return { parts: [t("past.deletedTitle"), when] };
    const residue = report.kind === "residue";
    return {
      parts: [
        t(residue ? "past.deletedResidueTitle" : "past.deleteFailed"),
        residue ? t("past.deletedResidue") : null,
        when,
        spokenReason(report.reason, t),
      ],
      urgent: true,
    };
  });
  return null;
}

export function DeletionReportBanner({
  report,
  canRunAnotherDelete,
}: {
  report: DeletionReport;
  canRunAnotherDelete: boolean;
}) {
  const { t, lang } = useI18n();
  const when = <p className="mt-1 text-xs text-muted">{formatDateTime(report.meetingStartedAtMs, lang)}</p>;
  if (report.kind === "deleted")
    return (
      <div data-testid="past-deleted" className="mb-3 rounded-lg border border-subtle bg-raised px-4 py-3">
        <p className="text-sm">{t("past.deletedTitle")}</p>
        {when}
      </div>
    );
  const residue = report.kind === "residue";
  return (
    <div
      data-testid={residue ? "past-delete-residue" : "past-delete-failed"}
      className={`mb-3 flex gap-3 rounded-lg border px-4 py-3 ${
        residue ? "border-warning/50 bg-warning-surface" : "border-danger/40 bg-danger-surface"
      }`}>
      <WarningIcon className={`mt-0.5 size-4 shrink-0 ${residue ? "text-warning" : "text-danger"}`} />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold">{t(residue ? "past.deletedResidueTitle" : "past.deleteFailed")}</p>
        {residue && <p className="mt-1 text-sm leading-relaxed">{t("past.deletedResidue")}</p>}
        {residue && canRunAnotherDelete && (
          <p data-testid="past-delete-residue-retry" className="mt-1 text-sm leading-relaxed">
            {t("past.deletedResidueRetry")}
          </p>
        )}
        {when}
        <ReasonLine reason={report.reason} />
      </div>
    </div>
  );
}
