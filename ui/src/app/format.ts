// Display formatters shared by the screens. ASCII digits, a full stop as
// decimal mark, no grouping; the unit words are the same in both languages.
import type { Language } from "../i18n/language";

const pad2 = (n: number) => String(n).padStart(2, "0");

function wholeSeconds(ms: number): number {
  return Number.isFinite(ms) ? Math.max(0, Math.floor(ms / 1000)) : 0;
}

export function formatElapsed(ms: number): string {
  const s = wholeSeconds(ms);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(sec)}` : `${m}:${pad2(sec)}`;
}

export function formatClock(ms: number): string {
  const s = wholeSeconds(ms);
  return `${pad2(Math.floor(s / 60))}:${pad2(s % 60)}`;
}

export function formatRange(startMs: number, endMs: number): string {
  return `${formatClock(startMs)} \u2013 ${formatClock(endMs)}`;
}

export function formatDuration(ms: number): string {
  if (typeof ms !== "number" || !Number.isFinite(ms) || ms <= 0) return "0 min";
  if (ms < 60000) return "< 1 min";
  const m = Math.floor(ms / 60000);
  if (m < 60) return `${m} min`;
  return `${Math.floor(m / 60)} h ${pad2(m % 60)} min`;
}

export function formatDateTime(ms: number, lang: Language): string {
  const date = new Date(ms);
  if (!Number.isFinite(date.getTime())) return String(ms);
  return new Intl.DateTimeFormat(lang, { dateStyle: "medium", timeStyle: "short" }).format(date);
}

// Halves round up, as Math.round does for the positive values here.
const oneDecimal = (v: number) => (Math.round(v * 10) / 10).toFixed(1);

export function formatBytes(bytes: number): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes < 0) return "0 MB";
  const mb = bytes / 1048576;
  if (mb >= 1024) return `${oneDecimal(mb / 1024)} GB`;
  if (mb >= 100) return `${Math.round(mb)} MB`;
  return `${oneDecimal(mb)} MB`;
}

export function formatMegabytes(mb: number): string {
  // The unit is chosen before rounding: 1023.6 reads 1024 MB.
  if (mb >= 1024) return `${oneDecimal(mb / 1024)} GB`;
  return `${Math.round(mb)} MB`;
}

export function formatGigabytes(bytes: number): string {
  return `${oneDecimal(bytes / 1024 ** 3)} GB`;
}
