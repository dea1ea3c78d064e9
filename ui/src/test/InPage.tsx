// A view as the page holds it: inside the language provider and the page's
// live regions.
import type { ReactNode } from "react";
import { LiveRegions } from "../components/LiveRegions";
import { I18nProvider } from "../i18n/I18nProvider";
import type { Language } from "../i18n/language";

export function InPage({ lang = "en", children }: { lang?: Language; children: ReactNode }) {
  return (
    <I18nProvider initial={lang}>
      <LiveRegions>{children}</LiveRegions>
    </I18nProvider>
  );
}
