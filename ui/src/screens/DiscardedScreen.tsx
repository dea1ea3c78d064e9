import type { ObjectionOutcome } from "../app/types";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";
import { ReasonLine, spokenReason } from "./PersistenceWarning";

export interface ObjectionDescription {
  title: TextKey;
  body: TextKey;
  reason: string | null;
  alarming: boolean;
}

export function describeObjectionOutcome(
  pending: boolean,
  failed: boolean,
  outcome: ObjectionOutcome | null,
): ObjectionDescription {
  if (failed)
    return {
      title: "discarded.unconfirmedTitle",
      body: "discarded.unconfirmed",
      reason: outcome?.reason ?? null,
      alarming: true,
    };
  if (pending) return { title: "discarded.title", body: "discarded.pending", reason: null, alarming: false };
  if (!outcome)
    return { title: "discarded.unverifiedTitle", body: "discarded.unverified", reason: null, alarming: true };
  switch (outcome.transcript) {
    case "destroyed":
      return { title: "discarded.title", body: "discarded.body", reason: null, alarming: false };
    case "bytesRemain":
      return { title: "discarded.residueTitle", body: "discarded.residue", reason: outcome.reason, alarming: true };
    case "notDestroyed":
      return {
        title: "discarded.notDestroyedTitle",
        body: "discarded.notDestroyed",
        reason: outcome.reason,
        alarming: true,
      };
    default:
      return {
        title: "discarded.unverifiedTitle",
        body: "discarded.unverified",
        reason: outcome.reason,
        alarming: true,
      };
  }
}

export function DiscardedScreen({
  onNewSession,
  pending = false,
  failed = false,
  outcome = null,
}: {
  onNewSession: () => void;
  pending?: boolean;
  failed?: boolean;
  outcome?: ObjectionOutcome | null;
}) {
  const { t } = useI18n();
  const d = describeObjectionOutcome(pending, failed, outcome);
  // The outcome arrives while the screen is already read: say it, urgently
  // when the transcript may still be on this device.
  useSpokenNews(`${d.title} ${d.body} ${d.reason ?? ""}`, () => ({
    parts: [t(d.title), t(d.body), spokenReason(d.reason, t)],
    urgent: d.alarming,
  }));
  return (
    <section
      data-testid="discarded-screen"
      className="mx-auto flex max-w-md flex-col items-center px-6 pt-16 text-center">
      <h2
        tabIndex={-1}
        data-screen-heading
        data-testid="discarded-title"
        className={`mb-3 text-xl font-semibold tracking-tight ${d.alarming ? "text-warning" : "text-foreground"}`}>
        {t(d.title)}
      </h2>
      <p className="mb-8 text-sm leading-relaxed text-muted">{t(d.body)}</p>
      <ReasonLine reason={d.reason} testId="discarded-reason" className="-mt-6 mb-8" />
      <button
        type="button"
        data-testid="discarded-new-session"
        disabled={pending}
        onClick={onNewSession}
        className="min-h-control-md rounded-full bg-primary-strong px-5 py-2 text-sm font-semibold text-on-primary hover:bg-primary-strong-hover disabled:cursor-not-allowed disabled:opacity-50">
        {t("final.newSession")}
      </button>
    </section>
  );
}
