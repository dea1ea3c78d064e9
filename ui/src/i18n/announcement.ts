// The recording announcement in both interface languages. It stands apart
// from the interface texts: it is one block of prose that the consent gate
// shows whole, and its version travels with the acknowledgement.
import type { Language } from "./language";

export const ANNOUNCE_VERSION = "local-v1";

export interface AnnouncementText {
  title: string;
  points: readonly [string, string, string, string, string];
  objection: string;
  acknowledge: string;
  footnote: string;
}

export const announcementTexts: Record<Language, AnnouncementText> = {
  en: {
    title: "Before this session starts",
    points: [
      "This meeting will be transcribed on this device, to give everyone automatic notes.",
      "The audio is never stored. It is processed as it is spoken and then it is gone — there is no recording of this meeting, and none can be made from it afterwards.",
      "The written transcript is saved on this device so the notes are still here after the meeting. You decide whether it goes any further.",
      "All participants must be informed that transcription is running before it starts.",
      "One click below confirms that you have announced the transcription to everyone present.",
    ],
    objection:
      'Anyone may object at any time. The "Object" button ends the session immediately and deletes the transcript from this device — nothing is kept.',
    acknowledge: "Acknowledge — announcement made",
    footnote: "Capture cannot start without this acknowledgement.",
  },
  de: {
    title: "Bevor diese Sitzung beginnt",
    points: [
      "Dieses Meeting wird auf diesem Gerät transkribiert, damit alle automatisch ein Protokoll bekommen.",
      "Das Audio wird niemals gespeichert. Es wird verarbeitet, während gesprochen wird, und ist danach weg — es gibt keine Aufnahme dieses Meetings, und es lässt sich auch nachträglich keine daraus erzeugen.",
      "Das schriftliche Transkript wird auf diesem Gerät gespeichert, damit das Protokoll nach dem Meeting noch da ist. Du entscheidest, ob es darüber hinaus irgendwohin geht.",
      "Alle Teilnehmenden müssen vor dem Start darüber informiert werden, dass eine Transkription läuft.",
      "Ein Klick unten bestätigt, dass du die Transkription allen Anwesenden angekündigt hast.",
    ],
    objection:
      'Jede Person kann jederzeit Einspruch einlegen. Der Button \u201EEinspruch" beendet die Sitzung sofort und löscht das Transkript von diesem Gerät — nichts wird behalten.',
    acknowledge: "Bestätigen — Ankündigung erfolgt",
    footnote: "Ohne diese Bestätigung startet keine Aufnahme.",
  },
};
