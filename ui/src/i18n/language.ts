// The interface language: German when the browser language starts with "de",
// English otherwise. Nothing is stored; every start picks it again.
export type Language = "en" | "de";

export function initialLanguage(browserLanguage: string | undefined): Language {
  return browserLanguage?.toLowerCase().startsWith("de") ? "de" : "en";
}
