// The last section of the setup screen: the check-in disclosure and the
// installation identifier to quote in a data protection request.
import { useEffect, useState } from "react";
import { fetchInstallId } from "../bridge";
import { useI18n } from "../i18n/I18nProvider";
import { useCopiedFlag, writeClipboard } from "./FinalTranscriptScreen";

export function AboutInstallation() {
  const { t } = useI18n();
  const [id, setId] = useState<string | null>(null);
  const [copied, markCopied] = useCopiedFlag();
  useEffect(() => {
    let alive = true;
    void fetchInstallId().then((value) => {
      if (alive) setId(value);
    });
    return () => {
      alive = false;
    };
  }, []);
  const copy = async () => {
    if (id && (await writeClipboard(id))) markCopied();
  };
  return (
    <section data-testid="about-installation" className="mx-auto mb-8 w-full max-w-2xl px-6">
      <div className="rounded-lg border border-current/60 p-4">
        <h2 className="text-sm font-medium">{t("about.title")}</h2>
        <p className="mt-1 text-xs leading-relaxed text-muted">{t("about.checkinDisclosure")}</p>
        {id !== null && (
          <div className="mt-3 border-t border-current/40 pt-3">
            <p className="text-xs font-medium">{t("about.installId")}</p>
            <div className="mt-1 flex items-center gap-2">
              <code
                data-testid="about-install-id"
                className="min-w-0 flex-1 font-mono text-xs break-all text-muted select-all">
                {id}
              </code>
              <button
                type="button"
                data-testid="about-copy"
                onClick={copy}
                className="min-h-control-sm shrink-0 rounded-md border border-current px-3 py-1 text-xs">
                {t(copied ? "about.copied" : "about.copy")}
              </button>
            </div>
            <p className="mt-1 text-xs text-muted">{t("about.installIdHint")}</p>
          </div>
        )}
      </div>
    </section>
  );
}
