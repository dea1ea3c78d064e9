import type { SaveFailure } from "../app/types";
import { WarningIcon } from "../components/icons";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";

// Title and body by failure and by whether the session is still running.
const TEXTS: Record<SaveFailure, Record<"running" | "final", [TextKey, TextKey]>> = {
  unopened: {
    running: ["persistence.title", "persistence.body"],
    final: ["persistence.finalTitle", "persistence.finalBody"],
  },
  partway: {
    running: ["persistence.partwayTitle", "persistence.partwayBody"],
    final: ["persistence.partwayFinalTitle", "persistence.partwayFinalBody"],
  },
};

// A reason line's words, for a live region: none for a blank reason.
export function spokenReason(reason: string | null | undefined, t: (key: TextKey) => string): string | null {
  return reason && reason.trim() !== "" ? `${t("persistence.reasonLabel")} ${reason}` : null;
}

export function ReasonLine({
  reason,
  testId,
  className = "mt-2",
}: {
  reason: string | null | undefined;
  testId?: string;
  className?: string;
}) {
  const { t } = useI18n();
  if (!reason || reason.trim() === "") return null;
  return (
    <p className={`${className} text-xs leading-relaxed wrap-anywhere text-muted`}>
      <span className="font-medium">{t("persistence.reasonLabel")}</span>
      <span className="ml-1" data-testid={testId}>
        {reason}
      </span>
    </p>
  );
}

type Phase = "live" | "finishing" | "final";

// The warning comes with each screen of a session, while focus goes to the
// transcript or the screen's heading; it is said from the page's regions
// instead of being one itself. This stays on the page across the session's
// screens, so the same words on the next screen (live, then finishing) are
// not said again; a new failure or the final screen's words are.
export function SpokenPersistenceWarning({
  phase,
  failure,
  reason,
}: {
  phase: Phase | null;
  failure: SaveFailure | null;
  reason: string | null;
}) {
  const { t } = useI18n();
  const shown = phase === null || failure === null ? null : { failure, phase, reason };
  const news = shown && `${shown.failure} ${shown.phase === "final" ? "final" : "running"} ${shown.reason ?? ""}`;
  useSpokenNews(news, () => {
    if (!shown) return { parts: [] };
    const [title, body] = TEXTS[shown.failure][shown.phase === "final" ? "final" : "running"];
    return {
      parts: [
        t(title),
        t(body),
        shown.phase === "live" ? t("persistence.stopHint") : null,
        spokenReason(shown.reason, t),
      ],
    };
  });
  return null;
}

export function PersistenceWarning({
  phase,
  failure,
  reason,
}: {
  phase: Phase;
  failure: SaveFailure;
  reason: string | null;
}) {
  const { t } = useI18n();
  const [title, body] = TEXTS[failure][phase === "final" ? "final" : "running"];
  return (
    <div
      data-testid="persistence-warning"
      className="flex gap-3 rounded-lg border border-warning/50 bg-warning-surface px-4 py-3">
      <WarningIcon className="mt-0.5 size-4 shrink-0 text-warning" />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-foreground">{t(title)}</p>
        <p className="mt-1 text-sm leading-relaxed text-foreground">{t(body)}</p>
        {phase === "live" && (
          <p className="mt-1 text-sm leading-relaxed text-foreground">{t("persistence.stopHint")}</p>
        )}
        <ReasonLine reason={reason} testId="persistence-reason" />
      </div>
    </div>
  );
}
