// A view as the page holds it: inside the language provider and the page's
// live regions.
import { act, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { expect, vi } from "vitest";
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

// The page's two live regions as they are now (with `of: "dialog"`, those of
// the open dialog). The function it returns reads the lines each says, and
// fails if either region was replaced meanwhile: a region inserted together
// with its words is announced unreliably.
export function watchSpoken({ of = "page" }: { of?: "page" | "dialog" } = {}) {
  const prefix = of === "dialog" ? "dialog-" : "";
  const polite = screen.getByTestId(`${prefix}spoken-polite`);
  const urgent = screen.getByTestId(`${prefix}spoken-urgent`);
  const lines = (region: HTMLElement) => [...region.querySelectorAll("p")].map((p) => p.textContent);
  return () => {
    expect(screen.getByTestId(`${prefix}spoken-polite`)).toBe(polite);
    expect(screen.getByTestId(`${prefix}spoken-urgent`)).toBe(urgent);
    return { polite: lines(polite), urgent: lines(urgent) };
  };
}

// Lets a frame be drawn: what the regions say until then counts as heard,
// so later words replace it instead of joining it.
export async function drawFrame() {
  await act(async () => {
    if (vi.isFakeTimers()) {
      vi.advanceTimersToNextFrame();
      await vi.advanceTimersByTimeAsync(1);
    } else await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
  });
}
