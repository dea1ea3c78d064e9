// Outcomes that arrive while the user's attention is elsewhere are spoken
// through two regions that are on the page from its first paint: screen
// readers announce a change inside a live region they already know, and
// often miss one that is inserted together with its text. The polite region
// waits until the reader has finished; the urgent one interrupts, and is
// kept for outcomes that say the user's words may still be on this device.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useLatest } from "../app/useLatest";

export interface Utterance {
  parts: readonly (string | null)[];
  urgent?: boolean;
}

type Speak = (utterance: Utterance) => void;

const SpeakContext = createContext<Speak | null>(null);

interface Said {
  lines: string[];
  serial: number;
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

export function LiveRegions({ children }: { children: ReactNode }) {
  const [polite, setPolite] = useState<Said | null>(null);
  const [urgent, setUrgent] = useState<Said | null>(null);
  const serial = useRef(0);
  const speak = useCallback<Speak>(({ parts, urgent: isUrgent = false }) => {
    const lines = parts.filter((p): p is string => p !== null && p.trim() !== "");
    if (lines.length === 0) return;
    (isUrgent ? setUrgent : setPolite)({ lines, serial: ++serial.current });
  }, []);
  return (
    <SpeakContext.Provider value={speak}>
      {children}
      <div role="status" data-testid="spoken-polite" className="sr-only">
        <Lines said={polite} />
      </div>
      <div role="alert" data-testid="spoken-urgent" className="sr-only">
        <Lines said={urgent} />
      </div>
    </SpeakContext.Provider>
  );
}

export function useSpeak(): Speak {
  const speak = useContext(SpeakContext);
  if (!speak) throw new Error("useSpeak must be used inside <LiveRegions>");
  return speak;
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
