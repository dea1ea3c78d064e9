// Transcript rows: speech rows with their channel badge, and gap rows that
// mark stretches of the meeting that were never turned into text.
import type { TranscriptRow } from "../app/types";
import { formatClock, formatRange } from "../app/format";
import { tintOverSurface } from "../components/badgeTint";
import { useI18n } from "../i18n/I18nProvider";
import type { TextKey } from "../i18n/texts";

export function gapBodyKey(reason: string | null | undefined): TextKey {
  if (reason === "sttStalled") return "transcript.gapBodyStalled";
  if (reason === "sttFailed") return "transcript.gapBodyFailed";
  return "transcript.gapBody";
}

export const channelKey = (channel: string): TextKey => (channel === "self" ? "channel.self" : "channel.remote");

// The plain-text form of a transcript, one line per row, for the clipboard.
export function transcriptText(rows: readonly TranscriptRow[], t: (key: TextKey) => string): string {
  return rows
    .map((row) =>
      row.kind === "gap"
        ? `[${formatRange(row.startMs, row.endMs)}] ${t("transcript.gapBadge")}: ${t(gapBodyKey(row.reason))}`
        : `[${formatClock(row.startMs)}] ${t(channelKey(row.channel))}: ${row.text}`,
    )
    .join("\n");
}

function TimeColumn({ ms }: { ms: number }) {
  return (
    <span className="mt-0.5 w-12 shrink-0 text-right font-mono text-xs text-muted tabular-nums">{formatClock(ms)}</span>
  );
}

export function ChannelBadge({ channel }: { channel: string }) {
  const { t } = useI18n();
  const look = channel === "self" ? "bg-primary/10 text-info" : "bg-foreground/10 text-muted";
  return (
    <span className={`inline-block rounded-full border border-transparent px-2 py-0.5 text-[11px] font-medium ${look}`}>
      {t(channelKey(channel))}
    </span>
  );
}

export function TranscriptGapRow({ segment }: { segment: TranscriptRow }) {
  const { t } = useI18n();
  return (
    <div data-testid="transcript-gap" className="flex gap-3">
      <TimeColumn ms={segment.startMs} />
      <div className="min-w-0 flex-1 rounded-md border border-dashed border-warning/60 bg-warning-surface px-3 py-2">
        <div className="flex flex-wrap items-center gap-2">
          <span
            className={`rounded-full border border-warning/50 px-2 py-0.5 text-[11px] font-medium text-warning ${tintOverSurface.warning}`}>
            {t("transcript.gapBadge")}
          </span>
          <span className="font-mono text-xs text-foreground tabular-nums">
            {formatRange(segment.startMs, segment.endMs)}
          </span>
        </div>
        <p className="mt-1 text-sm leading-relaxed text-foreground">{t(gapBodyKey(segment.reason))}</p>
      </div>
    </div>
  );
}

function SpeechRow({ segment }: { segment: TranscriptRow }) {
  return (
    <div className="flex gap-3">
      <TimeColumn ms={segment.startMs} />
      <div className="min-w-0 flex-1">
        <ChannelBadge channel={segment.channel} />
        {/* What was said may hold a web address or a long compound: it breaks
            wherever it must rather than widening the page. */}
        <p className="mt-1 text-sm leading-relaxed text-foreground wrap-anywhere">{segment.text}</p>
      </div>
    </div>
  );
}

export function TranscriptList({ segments }: { segments: readonly TranscriptRow[] }) {
  return (
    <ol className="flex flex-col gap-3">
      {segments.map((segment, index) => (
        <li key={`${segment.startMs}-${index}`}>
          {segment.kind === "gap" ? <TranscriptGapRow segment={segment} /> : <SpeechRow segment={segment} />}
        </li>
      ))}
    </ol>
  );
}
