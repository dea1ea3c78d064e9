import type { SaveFailure } from "../app/types";
import { AlertDialog, dialogBodyClass } from "../components/AlertDialog";
import { useSpokenNews } from "../components/LiveRegions";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";

// The body by what is saved so far, while recording and while finishing.
const BODIES: Record<SaveFailure | "saving", Record<"live" | "finishing", TextKey>> = {
  saving: { live: "quit.bodyLive", finishing: "quit.bodyFinishing" },
  unopened: { live: "quit.bodyLiveUnsaved", finishing: "quit.bodyFinishingUnsaved" },
  partway: { live: "quit.bodyLivePartway", finishing: "quit.bodyFinishingPartway" },
};

export function QuitGuardDialog({
  finishing,
  saveFailure,
  blocked,
  onQuit,
  onCancel,
}: {
  finishing: boolean;
  saveFailure: SaveFailure | null;
  blocked: boolean;
  onQuit: () => void;
  onCancel: () => void;
}) {
  const { t } = useI18n();
  const body = BODIES[saveFailure ?? "saving"][finishing ? "finishing" : "live"];
  // Focus stays on Quit, whose name does not tell that the window stayed:
  // the guard says it from its own regions.
  useSpokenNews(blocked || null, () => ({ parts: [t("quit.blocked")] }));
  return (
    <AlertDialog
      titleId="quit-guard-title"
      title={t("quit.title")}
      testId="quit-guard"
      confirm={{
        label: t(saveFailure === null ? "quit.confirm" : "quit.confirmUnsaved"),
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
