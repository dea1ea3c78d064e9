import { isDesktop } from "../bridge";
import { initialLanguage } from "../i18n/language";

export const APP_TITLE = "zuna Meetings";

export function AppRoot({ desktop = isDesktop }: { desktop?: boolean }) {
  return (
    <main
      data-testid="app-root"
      data-desktop={desktop}
      lang={initialLanguage(globalThis.navigator?.language)}
      className="flex min-h-screen items-center justify-center">
      <h1 className="text-2xl font-semibold">{APP_TITLE}</h1>
    </main>
  );
}
