import type { ReactNode } from "react";
import { useI18n } from "../i18n/I18nProvider";
import { MonitorIcon, MoonIcon, SunIcon } from "./icons";

export type Theme = "system" | "light" | "dark";

export function SegmentedGroup({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div role="group" aria-label={label} className="flex items-center gap-1 rounded-full bg-raised p-1">
      {children}
    </div>
  );
}

export function SegmentButton({
  active,
  onClick,
  label,
  iconOnly = false,
  children,
}: {
  active: boolean;
  onClick: () => void;
  label: string;
  iconOnly?: boolean;
  children: ReactNode;
}) {
  const shape = iconOnly ? "flex size-6 items-center justify-center" : "px-2.5 py-1";
  // A high-contrast theme replaces the page's colours, so the pressed segment
  // takes the theme's own highlight instead.
  const colours = active
    ? "bg-primary-strong text-on-primary forced-colors:bg-[Highlight] forced-colors:text-[HighlightText] forced-colors:forced-color-adjust-none"
    : "text-muted hover:bg-hover hover:text-foreground";
  // A segment with visible text ("DE") is named by that text, so what a
  // speech user reads is what they can say; the label becomes its
  // description. An icon has only the label to go by.
  return (
    <button
      type="button"
      aria-pressed={active}
      aria-label={iconOnly ? label : undefined}
      title={label}
      onClick={onClick}
      className={`rounded-full text-xs font-medium transition-fill focus-visible:ring-2 focus-visible:ring-ring ${shape} ${colours}`}>
      {children}
    </button>
  );
}

const THEMES = [
  { value: "system", label: "theme.system", Icon: MonitorIcon },
  { value: "light", label: "theme.light", Icon: SunIcon },
  { value: "dark", label: "theme.dark", Icon: MoonIcon },
] as const;

export function AppearanceControls({ theme, onThemeChange }: { theme: Theme; onThemeChange: (t: Theme) => void }) {
  const { lang, setLang, t } = useI18n();
  return (
    <div className="flex items-center gap-2">
      <SegmentedGroup label={t("language.label")}>
        <SegmentButton active={lang === "de"} onClick={() => setLang("de")} label={t("language.de")}>
          DE
        </SegmentButton>
        <SegmentButton active={lang === "en"} onClick={() => setLang("en")} label={t("language.en")}>
          EN
        </SegmentButton>
      </SegmentedGroup>
      <SegmentedGroup label={t("theme.label")}>
        {THEMES.map(({ value, label, Icon }) => (
          <SegmentButton
            key={value}
            active={theme === value}
            onClick={() => onThemeChange(value)}
            label={t(label)}
            iconOnly>
            <Icon className="size-icon-xs" />
          </SegmentButton>
        ))}
      </SegmentedGroup>
    </div>
  );
}
