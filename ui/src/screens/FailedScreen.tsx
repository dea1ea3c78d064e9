import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";

export function FailedScreen({ message, onBack }: { message: string | null; onBack: () => void }) {
  const { t } = useI18n();
  // Focus lands on the heading, which names the failure but not its cause:
  // what follows it is said, the core's own words included.
  useSpokenNews(message ?? "", () => ({ parts: [t("failed.generic"), message] }), { atFirst: true });
  return (
    <section data-testid="failed-screen" className="mx-auto flex max-w-md flex-col items-center px-6 pt-16 text-center">
      <h2 tabIndex={-1} data-screen-heading className="mb-3 text-xl font-semibold tracking-tight text-danger">
        {t("failed.title")}
      </h2>
      <p className="mb-2 text-sm leading-relaxed text-muted">{t("failed.generic")}</p>
      {message ? (
        <p
          data-testid="failed-message"
          className="mb-8 w-full rounded-md border border-danger/40 bg-danger-surface px-3 py-2 font-mono text-xs wrap-anywhere text-foreground">
          {message}
        </p>
      ) : null}
      <button
        type="button"
        onClick={onBack}
        className="mt-4 min-h-control-md rounded-full border border-subtle bg-raised px-5 py-2 text-sm font-medium text-foreground hover:bg-hover">
        {t("failed.back")}
      </button>
    </section>
  );
}
