// The full-window recording announcement: its texts come from the
// announcement table in the interface language, only Cancel is an
// interface text.
import { AppearanceControls, type Theme } from "../components/AppearanceControls";
import { WarningIcon } from "../components/icons";
import { ANNOUNCE_VERSION, announcementTexts } from "../i18n/announcement";
import { useI18n } from "../i18n/I18nProvider";

export function AnnouncementScreen({
  busy,
  theme,
  onThemeChange,
  onAcknowledge,
  onCancel,
}: {
  busy: boolean;
  theme: Theme;
  onThemeChange: (theme: Theme) => void;
  onAcknowledge: () => void;
  onCancel: () => void;
}) {
  const { lang, t } = useI18n();
  const text = announcementTexts[lang];
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-labelledby="announce-title"
      data-testid="announce-screen"
      className="fixed inset-0 z-50 flex flex-col overflow-y-auto bg-canvas">
      <div className="flex justify-end p-4">
        <AppearanceControls theme={theme} onThemeChange={onThemeChange} />
      </div>
      <div className="flex flex-1 items-center justify-center px-6 pb-12">
        <div className="w-full max-w-xl">
          <h1 id="announce-title" className="mb-6 text-2xl font-semibold tracking-tight text-foreground">
            {text.title}
          </h1>
          <ul className="mb-6 flex flex-col gap-3">
            {text.points.map((point) => (
              <li key={point} className="flex gap-3">
                <span aria-hidden="true" className="mt-[0.45rem] size-1.5 shrink-0 rounded-full bg-primary" />
                <span className="text-sm leading-relaxed">{point}</span>
              </li>
            ))}
          </ul>
          <div className="mb-8 flex gap-3 rounded-lg border border-danger/40 bg-danger-surface px-4 py-3">
            <WarningIcon className="mt-0.5 size-4 shrink-0 text-danger" />
            <p className="text-sm font-medium text-foreground">{text.objection}</p>
          </div>
          <button
            type="button"
            data-testid="consent-acknowledge"
            disabled={busy}
            onClick={onAcknowledge}
            className="h-control-lg w-full rounded-full bg-primary-strong text-base font-semibold text-on-primary hover:bg-primary-strong-hover disabled:cursor-wait disabled:opacity-50">
            {text.acknowledge}
          </button>
          <button
            type="button"
            data-testid="consent-cancel"
            disabled={busy}
            onClick={onCancel}
            className="mt-3 h-control-md w-full rounded-full text-sm text-muted hover:bg-hover hover:text-foreground disabled:opacity-50">
            {t("announce.cancel")}
          </button>
          <p data-testid="announce-footnote" className="mt-6 text-center text-xs text-muted">
            {text.footnote} · {ANNOUNCE_VERSION}
          </p>
        </div>
      </div>
    </div>
  );
}
