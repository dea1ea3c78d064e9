import { act, render, renderHook, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { announcementTexts } from "./announcement";
import { I18nProvider, useI18n } from "./I18nProvider";
import { interfaceTexts } from "./texts";

describe("interface texts", () => {
  it("hold the same 208 keys in the same order in both languages, none empty", () => {
    const en = Object.keys(interfaceTexts.en);
    const de = Object.keys(interfaceTexts.de);
    expect(en).toHaveLength(208);
    expect(de).toEqual(en);
    for (const table of [interfaceTexts.en, interfaceTexts.de]) {
      for (const [key, text] of Object.entries(table)) {
        expect(text.trim(), key).not.toBe("");
        expect(text, key).not.toMatch(/\{\w*\}/);
      }
    }
  });

  it("come in the families of the key list", () => {
    const counts: Record<string, number> = {};
    for (const key of Object.keys(interfaceTexts.en)) {
      const family = key.split(".")[0];
      counts[family] = (counts[family] ?? 0) + 1;
    }
    expect(counts).toEqual({
      app: 3,
      language: 3,
      theme: 4,
      common: 1,
      about: 6,
      setup: 28,
      probe: 64,
      live: 9,
      channel: 2,
      finishing: 13,
      persistence: 10,
      quit: 11,
      object: 4,
      final: 10,
      transcript: 4,
      past: 21,
      discarded: 11,
      failed: 3,
      announce: 1,
    });
  });

  it("keep the German announcement's quotation marks as given", () => {
    expect(announcementTexts.de.objection).toContain('Der Button \u201EEinspruch" beendet');
    expect(announcementTexts.en.objection).toContain('The "Object" button');
    expect(announcementTexts.de.points).toHaveLength(5);
  });
});

describe("I18nProvider", () => {
  it("switches every text at once and sets the root's lang attribute", () => {
    function Probe() {
      const { t, setLang } = useI18n();
      return (
        <button type="button" onClick={() => setLang("de")}>
          {t("live.stop")}
        </button>
      );
    }
    render(
      <I18nProvider initial="en">
        <Probe />
      </I18nProvider>,
    );
    expect(document.documentElement.getAttribute("lang")).toBe("en");
    act(() => screen.getByRole("button").click());
    expect(screen.getByRole("button").textContent).toBe("Beenden");
    expect(document.documentElement.getAttribute("lang")).toBe("de");
  });

  it("refuses to be used outside the provider", () => {
    expect(() => renderHook(() => useI18n())).toThrow("useI18n must be used inside <I18nProvider>");
  });
});
