import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { AppRoot } from "./AppRoot";
import { initialLanguage } from "../i18n/language";

describe("AppRoot", () => {
  it("renders the application title", () => {
    render(<AppRoot desktop={false} />);
    expect(screen.getByRole("heading").textContent).toBe("zuna Meetings");
    expect(screen.getByTestId("app-root").dataset.desktop).toBe("false");
  });
});

describe("initialLanguage", () => {
  it.each([
    ["de-DE", "de"],
    ["de", "de"],
    ["DE-at", "de"],
    ["en-US", "en"],
    ["fr", "en"],
    [undefined, "en"],
  ])("%s -> %s", (tag, expected) => {
    expect(initialLanguage(tag)).toBe(expected);
  });
});
