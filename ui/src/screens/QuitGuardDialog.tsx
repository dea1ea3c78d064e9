import { AlertDialog, dialogBodyClass } from "../components/AlertDialog";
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
    <AlertDialog
      titleId="quit-guard-title"
      title={t("quit.title")}
      testId="quit-guard"
      confirm={{
        label: t(persistenceAvailable ? "quit.confirm" : "quit.confirmUnsaved"),
        onClick: onQuit,
        testId: "quit-confirm",
      }}
      cancel={{ label: t("quit.cancel"), onClick: onCancel, testId: "quit-cancel" }}>
      <p className={dialogBodyClass}>{t(body)}</p>
      {blocked && (
        <p
          data-testid="quit-blocked"
          className="mb-4 rounded-md border border-warning/40 bg-warning-surface px-3 py-2 text-sm leading-relaxed text-foreground">
          {t("quit.blocked")}
        </p>
      )}
    </AlertDialog>
  );
}
