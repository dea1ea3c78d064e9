import { AlertDialog, dialogBodyClass, dialogCancelClass, dialogConfirmClass } from "../components/AlertDialog";
import { useI18n } from "../i18n/I18nProvider";

export function QuitGuardDialog({
  finishing,
  persistenceAvailable,
  blocked,
  onQuit,
  onCancel,
}: {
  finishing: boolean;
  persistenceAvailable: boolean;
  blocked: boolean;
  onQuit: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const body = finishing
    ? persistenceAvailable
      ? "quit.bodyFinishing"
      : "quit.bodyFinishingUnsaved"
    : persistenceAvailable
      ? "quit.bodyLive"
      : "quit.bodyLiveUnsaved";
  return (
    <AlertDialog titleId="quit-guard-title" title={t("quit.title")} layer="z-[60]" testId="quit-guard">
      <p className={dialogBodyClass}>{t(body)}</p>
      {blocked && (
        <p
          data-testid="quit-blocked"
          className="mb-4 rounded-md border border-warning/40 bg-warning-surface px-3 py-2 text-sm leading-relaxed text-foreground">
          {t("quit.blocked")}
        </p>
      )}
      <div className="flex flex-col gap-2">
        <button type="button" data-testid="quit-confirm" onClick={onQuit} className={dialogConfirmClass}>
          {t(persistenceAvailable ? "quit.confirm" : "quit.confirmUnsaved")}
        </button>
        <button type="button" data-testid="quit-cancel" onClick={onCancel} className={dialogCancelClass}>
          {t("quit.cancel")}
        </button>
      </div>
    </AlertDialog>
  );
}
