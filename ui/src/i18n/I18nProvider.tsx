import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { initialLanguage, type Language } from "./language";
import { interfaceTexts, type TextKey } from "./texts";

export interface I18nValue {
  lang: Language;
  setLang: (lang: Language) => void;
  t: (key: TextKey) => string;
}

const I18nContext = createContext<I18nValue | null>(null);

export function I18nProvider({ children, initial }: { children: ReactNode; initial?: Language }) {
  const [lang, setLang] = useState<Language>(() => initial ?? initialLanguage(globalThis.navigator?.language));
  useEffect(() => {
    document.documentElement.setAttribute("lang", lang);
  }, [lang]);
  const value = useMemo<I18nValue>(() => {
    const table = interfaceTexts[lang];
    // No fallback to the other language and no display of the key: both
    // tables hold the same keys, so every lookup finds its text.
    return { lang, setLang, t: (key) => table[key] ?? "" };
  }, [lang]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

export function useI18n(): I18nValue {
  const value = useContext(I18nContext);
  if (!value) throw new Error("useI18n must be used inside <I18nProvider>");
  return value;
}
