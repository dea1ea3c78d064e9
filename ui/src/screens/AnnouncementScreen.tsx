// The full-window recording announcement: its texts come from the
// announcement table in the interface language, only Cancel is an
// interface text. A modal like the dialogs: focus starts on the title so the
// announcement is read from the top, and Escape cancels unless a start is
// already under way.
import { AppearanceControls, type Theme } from "../components/AppearanceControls";
import { WarningIcon } from "../components/icons";
import { ModalDialog } from "../components/ModalDialog";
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
    <ModalDialog
      onEscape={() => {
        if (!busy) onCancel();
      }}
      aria-labelledby="announce-title"
      data-testid="announce-screen"
      className="m-0 h-full max-h-none w-full max-w-none flex-col overflow-y-auto border-0 bg-canvas p-0 text-foreground open:flex">
      <div className="flex justify-end p-4">
        <AppearanceControls theme={theme} onThemeChange={onThemeChange} />
      </div>
      <div className="flex flex-1 items-center justify-center px-6 pb-12">
        <div className="w-full max-w-xl">
          <h1
            id="announce-title"
            tabIndex={-1}
            data-autofocus
            className="mb-6 text-2xl font-semibold tracking-tight text-foreground">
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
          {/* Busy, not disabled, while the start is under way: focus stays on
              it until the next screen takes it. */}
          <button
            type="button"
            data-testid="consent-acknowledge"
            aria-disabled={busy}
            onClick={() => {
              if (!busy) onAcknowledge();
            }}
            className="min-h-control-lg w-full rounded-full bg-primary-strong px-5 py-2 text-base leading-snug font-semibold text-on-primary hover:bg-primary-strong-hover aria-disabled:cursor-wait aria-disabled:opacity-50">
            {text.acknowledge}
          </button>
          <button
            type="button"
            data-testid="consent-cancel"
            disabled={busy}
            onClick={onCancel}
            className="mt-3 min-h-control-md w-full rounded-full px-5 py-2 text-sm leading-snug text-muted hover:bg-hover hover:text-foreground disabled:opacity-50">
            {t("announce.cancel")}
          </button>
          <p data-testid="announce-footnote" className="mt-6 text-center text-xs text-muted">
            {text.footnote} · {ANNOUNCE_VERSION}
          </p>
        </div>
      </div>
    </ModalDialog>
  );
}
