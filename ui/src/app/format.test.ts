import { describe, expect, it } from "vitest";
import {
  formatBytes,
  formatClock,
  formatDateTime,
  formatDuration,
  formatElapsed,
  formatGigabytes,
  formatMegabytes,
  formatRange,
} from "./format";

describe("formatters", () => {
  it.each([
    [0, "0:00"],
    [59_999, "0:59"],
    [3_599_999, "59:59"],
    [3_600_000, "1:00:00"],
    [-5_000, "0:00"],
  ])("formatElapsed(%d) = %s", (ms, text) => expect(formatElapsed(ms)).toBe(text));

  it.each([
    [0, "00:00"],
    [65_000, "01:05"],
    [3_725_000, "62:05"],
    [-1, "00:00"],
  ])("formatClock(%d) = %s", (ms, text) => expect(formatClock(ms)).toBe(text));

  it("formatRange joins two clocks with an en dash", () => {
    expect(formatRange(0, 4_500)).toBe("00:00 \u2013 00:04");
  });

  it.each([
    [0, "0 min"],
    [-3, "0 min"],
    [Number.NaN, "0 min"],
    [Number.POSITIVE_INFINITY, "0 min"],
    [1, "< 1 min"],
    [59_999, "< 1 min"],
    [60_000, "1 min"],
    [3_600_000, "1 h 00 min"],
    [5_400_000, "1 h 30 min"],
  ])("formatDuration(%d) = %s", (ms, text) => expect(formatDuration(ms)).toBe(text));

  it.each([
    [0, "0.0 MB"],
    [1_048_576, "1.0 MB"],
    [157_286_400, "150 MB"],
    [1_610_612_736, "1.5 GB"],
    [-1, "0 MB"],
    [Number.NaN, "0 MB"],
  ])("formatBytes(%d) = %s", (bytes, text) => expect(formatBytes(bytes)).toBe(text));

  it.each([
    [75, "75 MB"],
    [1_536, "1.5 GB"],
    [1_023.6, "1024 MB"],
    [74.5, "75 MB"],
  ])("formatMegabytes(%d) = %s", (mb, text) => expect(formatMegabytes(mb)).toBe(text));

  it("formatGigabytes writes one decimal", () => {
    expect(formatGigabytes(8 * 1024 ** 3)).toBe("8.0 GB");
  });

  it("formatDateTime uses the language's styles and gives the number for an invalid instant", () => {
    const instant = Date.UTC(2026, 2, 4, 9, 5);
    expect(formatDateTime(instant, "de")).toBe(
      new Intl.DateTimeFormat("de", { dateStyle: "medium", timeStyle: "short" }).format(instant),
    );
    expect(formatDateTime(instant, "en")).not.toBe(formatDateTime(instant, "de"));
    expect(formatDateTime(Number.NaN, "en")).toBe("NaN");
    expect(formatDateTime(1e20, "en")).toBe("100000000000000000000");
  });
});
