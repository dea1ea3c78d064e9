// Outline icons on a common 24 x 24 frame, drawn in the current text colour.
import type { ReactNode } from "react";

export function IconFrame({ className, children }: { className?: string; children: ReactNode }) {
  return (
    <svg
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      className={className}>
      {children}
    </svg>
  );
}

type IconProps = { className?: string };

export const ChevronDownIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <path d="m6 9 6 6 6-6" />
  </IconFrame>
);

export const CheckIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <path d="M20 6 9 17l-5-5" />
  </IconFrame>
);

export const WarningIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <path d="m21.73 18-8-14a2 2 0 0 0-3.48 0l-8 14A2 2 0 0 0 4 21h16a2 2 0 0 0 1.73-3Z" />
    <path d="M12 9v4" />
    <path d="M12 17h.01" />
  </IconFrame>
);

export const MonitorIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <rect width="20" height="14" x="2" y="3" rx="2" />
    <path d="M8 21h8" />
    <path d="M12 17v4" />
  </IconFrame>
);

export const SunIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2" />
    <path d="M12 20v2" />
    <path d="m4.93 4.93 1.41 1.41" />
    <path d="m17.66 17.66 1.41 1.41" />
    <path d="M2 12h2" />
    <path d="M20 12h2" />
    <path d="m6.34 17.66-1.41 1.41" />
    <path d="m19.07 4.93-1.41 1.41" />
  </IconFrame>
);

export const MoonIcon = ({ className }: IconProps) => (
  <IconFrame className={className}>
    <path d="M12 3a6 6 0 0 0 9 9 9 9 0 1 1-9-9Z" />
  </IconFrame>
);
