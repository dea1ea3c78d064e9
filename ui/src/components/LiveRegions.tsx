// Outcomes that arrive while the user's attention is elsewhere are spoken
// through two regions that are on the page from its first paint: screen
// readers announce a change inside a live region they already know, and
// often miss one that is inserted together with its text. The polite region
// waits until the reader has finished; the urgent one interrupts, and is
// kept for outcomes that say the user's words may still be on this device.
//
// While a modal dialog is open the browser leaves everything outside it out
// of the accessibility tree, the page's regions included: words put there
// would never be heard. Each open dialog therefore brings a pair of its own
// (`ModalRegions`), on the page from the moment the dialog opens, and what
// is said meanwhile goes to the pair of the dialog opened last.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useLatest } from "../app/useLatest";

export interface Utterance {
  parts: readonly (string | null)[];
  urgent?: boolean;
}

type Speak = (utterance: Utterance) => void;
type Region = "polite" | "urgent";
type Say = (region: Region, lines: readonly string[]) => void;

interface Voice {
  speak: Speak;
  // Makes `say` the one that speaks until the function it returns is called.
  enter: (say: Say) => () => void;
}

const VoiceContext = createContext<Voice | null>(null);

interface Said {
  lines: readonly string[];
  serial: number;
}

type Pair = Record<Region, Said | null>;

const SILENT: Pair = { polite: null, urgent: null };

// The words of one pair of regions. Words said before the last ones were
// drawn join them instead of replacing them: two outcomes of one moment (a
// screen that comes with two banners, a gap row and a warning a few
// milliseconds apart) must both reach the reader. The reader learns of a
// change with the frame that shows it, so words count as drawn only once
// that frame is out, not when they are put on the page.
function usePair(): [Pair, Say] {
  const [said, setSaid] = useState<Pair>(SILENT);
  const serial = useRef(0);
  const drawn = useRef<Record<Region, number>>({ polite: 0, urgent: 0 });
  useEffect(() => {
    const shown = { polite: said.polite?.serial ?? 0, urgent: said.urgent?.serial ?? 0 };
    // The next frame's callbacks run before it is painted; a task queued
    // from them runs after.
    requestAnimationFrame(() => setTimeout(() => (drawn.current = shown)));
  }, [said]);
  const say = useCallback<Say>((region, lines) => {
    const next = ++serial.current;
    setSaid((prev) => {
      const last = prev[region];
      const unread = last !== null && last.serial !== drawn.current[region];
      return {
        ...prev,
        [region]: unread ? { lines: [...last.lines, ...lines], serial: last.serial } : { lines, serial: next },
      };
    });
  }, []);
  return [said, say];
}

// Each utterance is a new element, so the same words said twice are a
// change the reader announces again.
function Lines({ said }: { said: Said | null }) {
  if (!said) return null;
  return (
    <div key={said.serial}>
      {said.lines.map((line, i) => (
        <p key={i}>{line}</p>
      ))}
    </div>
  );
}

function Regions({ said, testIdPrefix = "" }: { said: Pair; testIdPrefix?: string }) {
  return (
    <>
      <div role="status" data-testid={`${testIdPrefix}spoken-polite`} className="sr-only">
        <Lines said={said.polite} />
      </div>
      <div role="alert" data-testid={`${testIdPrefix}spoken-urgent`} className="sr-only">
        <Lines said={said.urgent} />
      </div>
    </>
  );
}

export function LiveRegions({ children }: { children: ReactNode }) {
  const [said, sayOnPage] = usePair();
  const dialogs = useRef<Say[]>([]);
  const voice = useMemo<Voice>(
    () => ({
      speak: ({ parts, urgent = false }) => {
        const lines = parts.filter((p): p is string => p !== null && p.trim() !== "");
        if (lines.length === 0) return;
        (dialogs.current.at(-1) ?? sayOnPage)(urgent ? "urgent" : "polite", lines);
      },
      enter: (say) => {
        dialogs.current = [...dialogs.current, say];
        return () => {
          dialogs.current = dialogs.current.filter((s) => s !== say);
        };
      },
    }),
    [sayOnPage],
  );
  return (
    <VoiceContext.Provider value={voice}>
      {children}
      <Regions said={said} />
    </VoiceContext.Provider>
  );
}

// The regions of an open modal dialog, placed inside it. They take over
// from the moment they are drawn (before any later news) until they go.
export function ModalRegions() {
  const voice = useContext(VoiceContext);
  const [said, say] = usePair();
  useLayoutEffect(() => voice?.enter(say), [voice, say]);
  return voice ? <Regions said={said} testIdPrefix="dialog-" /> : null;
}

export function useSpeak(): Speak {
  const voice = useContext(VoiceContext);
  if (!voice) throw new Error("useSpeak must be used inside <LiveRegions>");
  return voice.speak;
}

// Speaks what `say` gives whenever `news` changes to something other than
// null; what is there on the first render is left to the view's own focus,
// unless `atFirst`. The words are read when the news comes, so a switch of
// the interface language alone says nothing again.
export function useSpokenNews(news: unknown, say: () => Utterance, { atFirst = false } = {}) {
  const speak = useSpeak();
  const latest = useLatest(say);
  const last = useRef<unknown>(atFirst ? null : news);
  useEffect(() => {
    if (Object.is(news, last.current)) return;
    last.current = news;
    if (news !== null) speak(latest.current());
  }, [news, speak, latest]);
}
