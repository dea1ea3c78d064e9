// The interface texts, English and German, addressed by a dotted key. Both
// tables hold the same keys in the same order; no text holds a placeholder,
// the calling code joins values and texts itself.

// Where the page tells the user to send a data protection request.
export const PRIVACY_CONTACT = "privacy@zuna.ai";

const en = {
  "app.title": "zuna Meetings",
  "app.tagline": "Privacy-first meeting transcription — audio never touches disk.",
  "app.desktopRequired":
    "Desktop runtime required — this page is running in a plain browser. Devices, models, and capture are only available inside the desktop app.",
  "language.label": "Interface language",
  "language.de": "German",
  "language.en": "English",
  "theme.label": "Appearance",
  "theme.system": "Follow system appearance",
  "theme.light": "Light appearance",
  "theme.dark": "Dark appearance",
  "common.noOptions": "No options available",
  "about.title": "About this installation",
  "about.checkinDisclosure":
    "zuna Rara checks for new versions shortly after launch and every six hours thereafter, and in doing so sends the installation ID, product, version, operating system and device name to zuna, so that affected installations can be reached when a security notice is issued; details are in the privacy notice.",
  "about.installId": "Installation ID",
  "about.installIdHint": `Quote this identifier in a data protection request to ${PRIVACY_CONTACT}.`,
  "about.copy": "Copy",
  "about.copied": "Copied",
  "setup.title": "New session",
  "setup.model": "Transcription model",
  "setup.modelRecommended": "Recommended",
  "setup.modelDownloaded": "Downloaded",
  "setup.modelPartial": "Partially downloaded",
  "setup.modelNotDownloaded": "Not downloaded",
  "setup.download": "Download model",
  "setup.downloading": "Downloading…",
  "setup.downloadFailed": "Download failed",
  "setup.modelRequired": "Download the selected model to start a session.",
  "setup.phaseWeights": "Downloading model…",
  "setup.phaseEncoder": "Downloading Neural Engine model…",
  "setup.phaseUnpacking": "Unpacking Neural Engine model…",
  "setup.phasePreparing": "Preparing the Neural Engine — this happens once and can take a few minutes…",
  "setup.encoderMissing": "Neural Engine acceleration not installed",
  "setup.encoderDownload": "Add Neural Engine acceleration",
  "setup.microphone": "Microphone",
  "setup.micDefault": "System default",
  "setup.systemAudio": "Capture system audio (remote participants)",
  "setup.language": "Transcription language",
  "setup.langAuto": "Auto-detect",
  "setup.langDe": "German",
  "setup.langEn": "English",
  "setup.start": "Start session",
  "setup.loadFailed": "Could not load devices or models from the desktop backend.",
  "setup.noModels": "No models available.",
  "setup.noMics": "No input devices found.",
  "setup.retry": "Retry",
  "probe.title": "What this machine can do",
  "probe.suggestion": "Suggested model",
  "probe.suggestionNone": "No model fits on this drive right now.",
  "probe.alternative": "Also available",
  "probe.why": "Why",
  "probe.why.chip": "Chip",
  "probe.why.chipUnknown": "This machine does not name its processor, so the careful suggestion wins.",
  "probe.why.gpuCores": "Graphics cores",
  "probe.why.cores": "Processor cores",
  "probe.why.coresUnknown": "The processor core count could not be read, so the careful suggestion wins.",
  "probe.why.memory": "Memory",
  "probe.why.memoryUnknown": "The amount of memory could not be read, so the careful suggestion wins.",
  "probe.why.freeDisk": "Free space",
  "probe.why.freeDiskUnknown": "The free space on this drive could not be read, so the smaller model is suggested.",
  "probe.why.avx2": "This processor has the AVX2 instructions whisper leans on.",
  "probe.why.noAvx2": "This processor has no AVX2, so transcription runs on the slowest code path there is.",
  "probe.why.diskLimited":
    "The bigger model would suit this machine but does not fit this drive, so the smaller one is suggested.",
  "probe.why.diskInsufficient":
    "There is not enough free space for any transcription model. Make some room and run this again.",
  "probe.why.neverMeasured":
    "Nobody has measured a machine like this yet, so the suggestion is the careful one. The timed passes will say more.",
  "probe.why.accuracyFloor":
    "A smaller, faster model exists. It gets roughly every fifth German word wrong, so it is offered here rather than chosen for you.",
  "probe.why.estimated":
    "Some of these readings come from code that has never run on a machine like this. Treat them as estimates.",
  "probe.why.unread": "Some readings could not be taken at all. Where that happened, the careful option was chosen.",
  "probe.outcome.keepsUp": "Transcription outruns the talking. Your notes should be finished when the meeting is.",
  "probe.outcome.keepsUpExactly": "Transcription just barely matches the talking. A busy moment will put it behind.",
  "probe.outcome.fallsBehind":
    "Transcription is slower than people talk, so the notes keep going after the meeting ends.",
  "probe.outcome.stalled": "Nothing was transcribed during the measurement. Something is wrong beyond speed.",
  "probe.lag.30": "After a 30-minute meeting",
  "probe.lag.60": "After a 60-minute meeting",
  "probe.lag.90": "After a 90-minute meeting",
  "probe.lag.none": "finished right away",
  "probe.lag.never": "never finishes",
  "probe.lag.stillWorking": "still working",
  "probe.caveat.upperBound":
    "These figures come from a short measurement of the fastest part of the work, so they are the best this machine will do. A long meeting can go worse than a short one.",
  "probe.caveat.speechRatio":
    "The projections assume about 70 % of a meeting is talking. That share is an estimate, not a measurement.",
  "probe.tryAnyway": "Start a session anyway",
  "probe.tryAnywayNote": "It is your machine. Nothing here stops you.",
  "probe.phase.idle": "Not measured yet",
  "probe.phase.readingMachine": "Reading this machine",
  "probe.phase.waitingForQuiet": "Waiting for a quiet moment",
  "probe.phase.measuring": "Measuring",
  "probe.phase.checkingNetwork": "Checking the connection",
  "probe.phase.done": "Done",
  "probe.phase.failed": "This did not finish, so there is nothing to report.",
  "probe.phase.pass": "Pass",
  "probe.conditions": "Conditions",
  "probe.conditions.quiet": "Your machine was idle while we measured.",
  "probe.conditions.underLoad":
    "Your machine stayed busy for as long as we were willing to wait, so we measured anyway. It will probably do better than this when nothing else is running.",
  "probe.conditions.unknown":
    "This machine does not report how busy it is, so nobody can say what else was competing for it while we measured.",
  "probe.conditions.loudCpu": "Processor load",
  "probe.conditions.loudMemory": "Memory was under pressure while we measured.",
  "probe.conditions.waited": "Waited",
  "probe.conditions.underLoadBadge": "Measured under load",
  "probe.conditions.unknownBadge": "Conditions unknown",
  "probe.passes.median": "Typical pass",
  "probe.passes.worst": "Slowest pass",
  "probe.passes.coldDiscarded":
    "The first pass is always the slow one — it is run and then thrown out, so it cannot flatter or spoil the result.",
  "probe.passes.count": "Timed passes",
  "probe.passes.none":
    "The timed passes could not run here, so there are no speed figures — only what this machine says about itself.",
  "probe.network": "Connection",
  "probe.network.offline":
    "No connection right now. Everything runs on this machine — that is the design, not a fault.",
  "probe.network.online": "Reachable.",
  "probe.network.notMeasured": "The connection was not checked.",
  "probe.network.rtt": "Round trip",
  "probe.network.upload": "Upload speed",
  "live.recording": "Recording — participants informed",
  "live.elapsed": "Recording time",
  "live.stop": "Stop",
  "live.object": "Object",
  "live.listening": "Listening…",
  "live.mic": "Mic",
  "live.system": "System audio",
  "live.on": "on",
  "live.off": "off",
  "channel.self": "You",
  "channel.remote": "Remote",
  "finishing.title": "Finishing the transcript",
  "finishing.body":
    "Recording has stopped — nobody is being captured any more. What is left is transcription: the app is working through audio it already heard.",
  "finishing.remainingLabel": "Meeting still to transcribe",
  "finishing.measuring": "Still being measured…",
  "finishing.windows": "stretches of speech still queued",
  "finishing.windowsOne": "stretch of speech still queued",
  "finishing.uncounted":
    "Still working — how much is left cannot be counted right now. Quitting would still lose the rest of the meeting.",
  "finishing.etaLabel": "Estimated wait",
  "finishing.etaUnknown":
    "Not known yet — no stretch of the meeting has been transcribed yet, so there is nothing to estimate from.",
  "finishing.etaUncounted":
    "Not known right now — there is nothing countable to project from, so no wait can be estimated.",
  "finishing.etaNotShrinking": "The backlog is not shrinking right now, so this estimate may grow.",
  "finishing.warning":
    "If you quit now, this part of the meeting is lost for good — no audio is stored, so there is nothing to transcribe it from a second time.",
  "finishing.stillObjectable": "An objection still ends the session immediately and discards everything.",
  "persistence.title": "This meeting is not being saved",
  "persistence.body":
    "The meeting is being transcribed and you can read along live. Saving is what failed: the app could not open its storage location on this device, so nothing from this meeting is being saved. When you close the app, this transcript is gone.",
  "persistence.stopHint": "You can stop the session now and sort this out before you record the whole meeting.",
  "persistence.finalTitle": "This meeting was not saved",
  "persistence.finalBody":
    "The app could not open its storage location on this device, so nothing from this meeting was saved. This transcript is only on screen — copy it out now, or it is gone when you close the app.",
  "persistence.partwayTitle": "Saving stopped partway",
  "persistence.partwayBody":
    "The meeting is still being transcribed and the transcript keeps growing on screen. Saving is what failed: it stopped partway through, so the saved copy of this meeting is incomplete. What came before the failure is saved; the rest is only on screen — copy it out before you close the app.",
  "persistence.partwayFinalTitle": "This meeting was only partly saved",
  "persistence.partwayFinalBody":
    "Saving failed partway through this meeting, so the saved copy is incomplete. What came before the failure is saved; the rest of this transcript is only on screen — copy it out now, or it is gone when you close the app.",
  "persistence.reasonLabel": "Reason:",
  "quit.title": "Quit zuna Meetings?",
  "quit.bodyLive":
    "The session is still recording. The transcript so far is saved on this device — quitting loses only the last few seconds and the part still being transcribed, and no audio is stored to redo them from.",
  "quit.bodyLiveUnsaved":
    "The session is still recording. The transcript exists only in memory — quitting discards it, and no audio is stored to redo it from.",
  "quit.bodyFinishing":
    "The transcript is not finished yet. What is already transcribed is saved on this device — quitting throws away the last few seconds and the part still being transcribed, and no audio is stored to redo them from.",
  "quit.bodyFinishingUnsaved":
    "The transcript is not finished yet, and nothing from this meeting is being saved. Quitting throws all of it away, and no audio is stored to redo it from.",
  "quit.bodyLivePartway":
    "The session is still recording. Saving failed partway: what came before is saved on this device, the rest of the transcript exists only in memory — quitting discards that rest, and no audio is stored to redo it from.",
  "quit.bodyFinishingPartway":
    "The transcript is not finished yet, and saving failed partway: what came before is saved on this device, the rest exists only in memory. Quitting throws that rest away, and no audio is stored to redo it from.",
  "quit.confirm": "Quit — lose what is not saved yet",
  "quit.confirmUnsaved": "Quit and discard",
  "quit.cancel": "Stay in the app",
  "quit.blocked":
    "The app could not close its own window. The prompt has stepped aside — close the window again to quit.",
  "object.title": "Register objection?",
  "object.body":
    "The session ends immediately and the entire transcript is discarded. Nothing is kept, nothing is stored. This cannot be undone.",
  "object.confirm": "Object — discard everything",
  "object.cancel": "Continue session",
  "final.title": "Transcript",
  "final.empty": "No speech was transcribed in this session.",
  "final.copy": "Copy transcript",
  "final.copied": "Copied",
  "final.newSession": "New session",
  "final.unconfirmedTitle": "Transcript not confirmed",
  "final.unconfirmedBody":
    "The app never received a confirmed transcript for this session. What you see is what arrived live — the end of the meeting may be missing.",
  "final.incompleteTitle": "Part of this meeting is missing",
  "final.incompleteBody":
    "Part of this meeting was never turned into text. The audio only ever existed in memory, so the missing part cannot be recovered.",
  "final.incompleteGapHint": "The missing stretch is marked below, in meeting time.",
  "transcript.gapBadge": "Not transcribed",
  "transcript.gapBody": "This stretch of the meeting was never turned into text, and the audio no longer exists.",
  "transcript.gapBodyStalled":
    "Transcription stalled here. This stretch of the meeting was never turned into text, and the audio no longer exists.",
  "transcript.gapBodyFailed":
    "The transcription engine refused this stretch and moved on. It was never turned into text, and the audio no longer exists.",
  "past.title": "Past meetings",
  "past.loading": "Loading…",
  "past.empty": "No meetings are saved on this device.",
  "past.loadFailed": "The saved meetings could not be read.",
  "past.segments": "segments",
  "past.segmentsOne": "segment",
  "past.emptyTranscript": "No speech was transcribed in this meeting.",
  "past.transcriptFailed": "This transcript could not be read.",
  "past.incomplete": "Incomplete",
  "past.back": "Back to meetings",
  "past.delete": "Delete meeting",
  "past.deleteTitle": "Delete this meeting?",
  "past.deleteBody":
    "The meeting is removed from the app and its text is destroyed on this device — and if that destruction cannot be completed, the app says so instead of claiming it worked. No audio was stored, so the transcript cannot be produced a second time. This cannot be undone.",
  "past.deleteConfirm": "Delete meeting",
  "past.deleteCancel": "Keep meeting",
  "past.deleteFailed": "The meeting could not be deleted.",
  "past.deleting": "Deleting…",
  "past.deletedTitle": "Meeting deleted",
  "past.deletedResidueTitle": "Deleted, but not confirmed destroyed",
  "past.deletedResidue":
    "The meeting is gone from the app, but the app could not confirm that its text was destroyed on this device, so it may still be recoverable. The next deletion that completes on this device destroys what is left of it.",
  "past.deletedResidueRetry":
    "Deleting another saved meeting runs that destruction again, over everything still left behind.",
  "discarded.title": "Session discarded",
  "discarded.body":
    "An objection ended this session. The transcript was discarded in full — nothing was kept and nothing was stored.",
  "discarded.pending": "Ending the session and confirming the transcript was discarded…",
  "discarded.unconfirmedTitle": "Objection not confirmed",
  "discarded.unconfirmed":
    "The transcript was discarded here, but the recording engine did not confirm it stopped. Quit and restart zuna Meetings to be certain no capture is still running.",
  "discarded.residueTitle": "Discarded, but not confirmed destroyed",
  "discarded.residue":
    "The session ended and the transcript is gone from the app. The app could not confirm that its text was destroyed on this device, so it may still be recoverable. Deleting any saved meeting runs that destruction again, over everything still left behind.",
  "discarded.notDestroyedTitle": "Session ended — the saved transcript was not deleted",
  "discarded.notDestroyed":
    "The objection ended the session and stopped the capture. The transcript already written to this device could not be deleted, so it may still be there in full. Look for this meeting under your saved meetings and delete it there.",
  "discarded.unverifiedTitle": "Objection honored — destruction not verified",
  "discarded.unverified":
    "The session ended and the objection was honored. The app cannot make sense of what the recording engine reported about the saved transcript, so it does not claim the text was destroyed. Check under your saved meetings.",
  "failed.title": "Session failed",
  "failed.generic": "The capture session ended with an error.",
  "failed.back": "Back to setup",
  "announce.cancel": "Cancel — back to setup",
} as const;

export type TextKey = keyof typeof en;
export type TextTable = Record<TextKey, string>;

const de: TextTable = {
  "app.title": "zuna Meetings",
  "app.tagline": "Meeting-Transkription mit Datenschutz zuerst — Audio berührt nie die Festplatte.",
  "app.desktopRequired":
    "Desktop-Laufzeit erforderlich — diese Seite läuft in einem normalen Browser. Geräte, Modelle und Aufnahme sind nur in der Desktop-App verfügbar.",
  "language.label": "Oberflächensprache",
  "language.de": "Deutsch",
  "language.en": "Englisch",
  "theme.label": "Erscheinungsbild",
  "theme.system": "Systemeinstellung folgen",
  "theme.light": "Helles Erscheinungsbild",
  "theme.dark": "Dunkles Erscheinungsbild",
  "common.noOptions": "Keine Optionen verfügbar",
  "about.title": "Über diese Installation",
  "about.checkinDisclosure":
    "zuna Rara prüft kurz nach dem Start und danach alle sechs Stunden auf neue Versionen und übermittelt dabei Installations-ID, Produkt, Version, Betriebssystem und Gerätenamen an zuna, damit betroffene Installationen bei einer Sicherheitsmeldung erreicht werden können; Einzelheiten stehen im Datenschutzhinweis.",
  "about.installId": "Installations-ID",
  "about.installIdHint": `Geben Sie diese Kennung bei einer Datenschutzanfrage an ${PRIVACY_CONTACT} an.`,
  "about.copy": "Kopieren",
  "about.copied": "Kopiert",
  "setup.title": "Neue Sitzung",
  "setup.model": "Transkriptionsmodell",
  "setup.modelRecommended": "Empfohlen",
  "setup.modelDownloaded": "Heruntergeladen",
  "setup.modelPartial": "Teilweise heruntergeladen",
  "setup.modelNotDownloaded": "Nicht heruntergeladen",
  "setup.download": "Modell herunterladen",
  "setup.downloading": "Wird heruntergeladen…",
  "setup.downloadFailed": "Download fehlgeschlagen",
  "setup.modelRequired": "Lade das gewählte Modell herunter, um eine Sitzung zu starten.",
  "setup.phaseWeights": "Modell wird geladen…",
  "setup.phaseEncoder": "Neural-Engine-Modell wird geladen…",
  "setup.phaseUnpacking": "Neural-Engine-Modell wird entpackt…",
  "setup.phasePreparing": "Neural Engine wird vorbereitet — das passiert einmalig und kann einige Minuten dauern…",
  "setup.encoderMissing": "Neural-Engine-Beschleunigung nicht installiert",
  "setup.encoderDownload": "Neural-Engine-Beschleunigung ergänzen",
  "setup.microphone": "Mikrofon",
  "setup.micDefault": "Systemstandard",
  "setup.systemAudio": "Systemaudio aufnehmen (Gegenseite)",
  "setup.language": "Transkriptionssprache",
  "setup.langAuto": "Automatisch erkennen",
  "setup.langDe": "Deutsch",
  "setup.langEn": "Englisch",
  "setup.start": "Sitzung starten",
  "setup.loadFailed": "Geräte oder Modelle konnten nicht vom Desktop-Backend geladen werden.",
  "setup.noModels": "Keine Modelle verfügbar.",
  "setup.noMics": "Keine Eingabegeräte gefunden.",
  "setup.retry": "Erneut versuchen",
  "probe.title": "Was dieser Rechner leisten kann",
  "probe.suggestion": "Vorgeschlagenes Modell",
  "probe.suggestionNone": "Auf dieses Laufwerk passt gerade kein Modell.",
  "probe.alternative": "Ebenfalls verfügbar",
  "probe.why": "Warum",
  "probe.why.chip": "Chip",
  "probe.why.chipUnknown": "Dieser Rechner nennt seinen Prozessor nicht, deshalb gewinnt der vorsichtige Vorschlag.",
  "probe.why.gpuCores": "Grafikkerne",
  "probe.why.cores": "Prozessorkerne",
  "probe.why.coresUnknown":
    "Die Anzahl der Prozessorkerne war nicht auslesbar, deshalb gewinnt der vorsichtige Vorschlag.",
  "probe.why.memory": "Hauptspeicher",
  "probe.why.memoryUnknown":
    "Die Größe des Hauptspeichers war nicht auslesbar, deshalb gewinnt der vorsichtige Vorschlag.",
  "probe.why.freeDisk": "Freier Platz",
  "probe.why.freeDiskUnknown":
    "Der freie Platz auf diesem Laufwerk war nicht auslesbar, deshalb schlagen wir das kleinere Modell vor.",
  "probe.why.avx2": "Dieser Prozessor hat die AVX2-Befehle, auf die sich whisper stützt.",
  "probe.why.noAvx2":
    "Dieser Prozessor hat kein AVX2, die Transkription läuft also auf dem langsamsten Pfad, den es gibt.",
  "probe.why.diskLimited":
    "Das größere Modell würde zu diesem Rechner passen, aber nicht auf dieses Laufwerk — deshalb der Vorschlag für das kleinere.",
  "probe.why.diskInsufficient":
    "Es ist nicht genug Platz für ein Transkriptionsmodell frei. Schaff Platz und starte das hier noch einmal.",
  "probe.why.neverMeasured":
    "So einen Rechner hat noch niemand vermessen, deshalb ist der Vorschlag der vorsichtige. Die Messläufe sagen dir mehr.",
  "probe.why.accuracyFloor":
    "Es gibt ein kleineres, schnelleres Modell. Es vertippt sich bei etwa jedem fünften deutschen Wort, deshalb bieten wir es hier an, statt es für dich auszuwählen.",
  "probe.why.estimated":
    "Ein Teil dieser Werte stammt aus Code, der auf so einem Rechner noch nie gelaufen ist. Nimm sie als Schätzung.",
  "probe.why.unread":
    "Ein Teil der Werte war gar nicht auslesbar. Wo das passiert ist, haben wir die vorsichtige Variante gewählt.",
  "probe.outcome.keepsUp":
    "Die Transkription ist schneller als das Gespräch. Deine Notizen sollten fertig sein, wenn das Meeting fertig ist.",
  "probe.outcome.keepsUpExactly":
    "Die Transkription kommt gerade eben mit. Ein voller Moment bringt sie ins Hintertreffen.",
  "probe.outcome.fallsBehind":
    "Die Transkription ist langsamer, als gesprochen wird — die Notizen laufen nach dem Meeting weiter.",
  "probe.outcome.stalled": "Während der Messung wurde nichts transkribiert. Da stimmt mehr nicht als nur das Tempo.",
  "probe.lag.30": "Nach einem 30-Minuten-Meeting",
  "probe.lag.60": "Nach einem 60-Minuten-Meeting",
  "probe.lag.90": "Nach einem 90-Minuten-Meeting",
  "probe.lag.none": "sofort fertig",
  "probe.lag.never": "wird nie fertig",
  "probe.lag.stillWorking": "läuft noch",
  "probe.caveat.upperBound":
    "Diese Zahlen stammen aus einer kurzen Messung des schnellsten Teils der Arbeit — mehr als das schafft dieser Rechner nicht. Ein langes Meeting kann schlechter laufen als ein kurzes.",
  "probe.caveat.speechRatio":
    "Die Hochrechnung nimmt an, dass etwa 70 % eines Meetings gesprochen wird. Dieser Anteil ist geschätzt, nicht gemessen.",
  "probe.tryAnyway": "Trotzdem eine Sitzung starten",
  "probe.tryAnywayNote": "Es ist dein Rechner. Hier hält dich nichts auf.",
  "probe.phase.idle": "Noch nicht gemessen",
  "probe.phase.readingMachine": "Rechner wird ausgelesen",
  "probe.phase.waitingForQuiet": "Warten auf einen ruhigen Moment",
  "probe.phase.measuring": "Messung läuft",
  "probe.phase.checkingNetwork": "Verbindung wird geprüft",
  "probe.phase.done": "Fertig",
  "probe.phase.failed": "Das ist nicht durchgelaufen, deshalb gibt es nichts zu berichten.",
  "probe.phase.pass": "Durchlauf",
  "probe.conditions": "Bedingungen",
  "probe.conditions.quiet": "Dein Rechner war ruhig, während wir gemessen haben.",
  "probe.conditions.underLoad":
    "Dein Rechner war die ganze Wartezeit über beschäftigt, deshalb haben wir trotzdem gemessen. Wenn sonst nichts läuft, schafft er vermutlich mehr.",
  "probe.conditions.unknown":
    "Dieser Rechner sagt nicht, wie ausgelastet er ist. Niemand kann also sagen, was während der Messung sonst noch um ihn konkurriert hat.",
  "probe.conditions.loudCpu": "Prozessorlast",
  "probe.conditions.loudMemory": "Der Hauptspeicher stand während der Messung unter Druck.",
  "probe.conditions.waited": "Gewartet",
  "probe.conditions.underLoadBadge": "Unter Last gemessen",
  "probe.conditions.unknownBadge": "Bedingungen unbekannt",
  "probe.passes.median": "Typischer Durchlauf",
  "probe.passes.worst": "Langsamster Durchlauf",
  "probe.passes.coldDiscarded":
    "Der erste Durchlauf ist immer der langsame — er läuft mit und fliegt dann raus, damit er das Ergebnis weder schönt noch verdirbt.",
  "probe.passes.count": "Gemessene Durchläufe",
  "probe.passes.none":
    "Die Messläufe konnten hier nicht laufen, deshalb gibt es keine Tempo-Werte — nur das, was dieser Rechner über sich selbst sagt.",
  "probe.network": "Verbindung",
  "probe.network.offline":
    "Gerade keine Verbindung. Dann läuft alles auf diesem Rechner — so ist es gedacht, das ist kein Fehler.",
  "probe.network.online": "Erreichbar.",
  "probe.network.notMeasured": "Die Verbindung wurde nicht geprüft.",
  "probe.network.rtt": "Antwortzeit",
  "probe.network.upload": "Upload-Tempo",
  "live.recording": "Aufnahme — Teilnehmende informiert",
  "live.elapsed": "Aufnahmedauer",
  "live.stop": "Beenden",
  "live.object": "Einspruch",
  "live.listening": "Höre zu…",
  "live.mic": "Mikrofon",
  "live.system": "Systemaudio",
  "live.on": "an",
  "live.off": "aus",
  "channel.self": "Du",
  "channel.remote": "Gegenseite",
  "finishing.title": "Transkript wird fertiggestellt",
  "finishing.body":
    "Die Aufnahme ist beendet — es wird niemand mehr aufgenommen. Was noch läuft, ist die Transkription: Die App arbeitet den Ton ab, den sie schon gehört hat.",
  "finishing.remainingLabel": "Meeting noch zu transkribieren",
  "finishing.measuring": "Wird gerade ermittelt…",
  "finishing.windows": "Sprachabschnitte noch in der Warteschlange",
  "finishing.windowsOne": "Sprachabschnitt noch in der Warteschlange",
  "finishing.uncounted":
    "Läuft noch — wie viel übrig ist, lässt sich gerade nicht zählen. Beim Beenden ginge der Rest des Meetings trotzdem verloren.",
  "finishing.etaLabel": "Geschätzte Wartezeit",
  "finishing.etaUnknown":
    "Noch nicht bekannt — es wurde noch kein Abschnitt des Meetings transkribiert, es gibt also noch keine Grundlage für eine Schätzung.",
  "finishing.etaUncounted":
    "Gerade nicht bekannt — es gibt nichts Zählbares, woraus sich eine Wartezeit hochrechnen ließe.",
  "finishing.etaNotShrinking": "Der Rückstand schrumpft gerade nicht, die Schätzung kann also noch wachsen.",
  "finishing.warning":
    "Wenn du jetzt beendest, ist dieser Teil des Meetings endgültig verloren — es wird kein Audio gespeichert, aus dem er sich ein zweites Mal transkribieren ließe.",
  "finishing.stillObjectable": "Ein Einspruch beendet die Sitzung weiterhin sofort und verwirft alles.",
  "persistence.title": "Dieses Meeting wird nicht gespeichert",
  "persistence.body":
    "Das Meeting wird transkribiert und du kannst live mitlesen. Was nicht funktioniert, ist das Speichern: Die App konnte ihren Speicherort auf diesem Gerät nicht öffnen, es wird also nichts aus diesem Meeting gespeichert. Wenn du die App schließt, ist dieses Transkript weg.",
  "persistence.stopHint":
    "Du kannst die Sitzung jetzt beenden und das in Ordnung bringen, bevor du das ganze Meeting aufnimmst.",
  "persistence.finalTitle": "Dieses Meeting wurde nicht gespeichert",
  "persistence.finalBody":
    "Die App konnte ihren Speicherort auf diesem Gerät nicht öffnen, es wurde also nichts aus diesem Meeting gespeichert. Dieses Transkript steht nur hier auf dem Bildschirm — kopiere es jetzt heraus, sonst ist es weg, sobald du die App schließt.",
  "persistence.partwayTitle": "Das Speichern ist mittendrin ausgefallen",
  "persistence.partwayBody":
    "Das Meeting wird weiter transkribiert, und das Transkript wächst auf dem Bildschirm. Was nicht funktioniert, ist das Speichern: Es ist mittendrin ausgefallen, die gespeicherte Fassung dieses Meetings ist also unvollständig. Was vor dem Ausfall lag, ist gespeichert; der Rest steht nur hier auf dem Bildschirm — kopiere ihn heraus, bevor du die App schließt.",
  "persistence.partwayFinalTitle": "Dieses Meeting wurde nur teilweise gespeichert",
  "persistence.partwayFinalBody":
    "Das Speichern ist mitten in diesem Meeting ausgefallen, die gespeicherte Fassung ist also unvollständig. Was vor dem Ausfall lag, ist gespeichert; der Rest dieses Transkripts steht nur hier auf dem Bildschirm — kopiere ihn jetzt heraus, sonst ist er weg, sobald du die App schließt.",
  "persistence.reasonLabel": "Grund:",
  "quit.title": "zuna Meetings beenden?",
  "quit.bodyLive":
    "Die Sitzung nimmt noch auf. Das bisherige Transkript ist auf diesem Gerät gespeichert — beim Beenden gehen nur die letzten Sekunden und der Teil verloren, der gerade noch transkribiert wird, und es wird kein Audio gespeichert, aus dem sie sich neu erzeugen ließen.",
  "quit.bodyLiveUnsaved":
    "Die Sitzung nimmt noch auf. Das Transkript existiert nur im Arbeitsspeicher — beim Beenden ist es weg, und es wird kein Audio gespeichert, aus dem es sich neu erzeugen ließe.",
  "quit.bodyFinishing":
    "Das Transkript ist noch nicht fertig. Das bisher Transkribierte ist auf diesem Gerät gespeichert — beim Beenden gehen die letzten Sekunden und der Teil verloren, der gerade noch transkribiert wird, und es wird kein Audio gespeichert, aus dem sie sich neu erzeugen ließen.",
  "quit.bodyFinishingUnsaved":
    "Das Transkript ist noch nicht fertig, und es wird nichts aus diesem Meeting gespeichert. Beim Beenden geht alles davon verloren, und es wird kein Audio gespeichert, aus dem es sich neu erzeugen ließe.",
  "quit.bodyLivePartway":
    "Die Sitzung nimmt noch auf. Das Speichern ist mittendrin ausgefallen: Was davor lag, ist auf diesem Gerät gespeichert, der Rest des Transkripts existiert nur im Arbeitsspeicher — beim Beenden ist dieser Rest weg, und es wird kein Audio gespeichert, aus dem er sich neu erzeugen ließe.",
  "quit.bodyFinishingPartway":
    "Das Transkript ist noch nicht fertig, und das Speichern ist mittendrin ausgefallen: Was davor lag, ist auf diesem Gerät gespeichert, der Rest existiert nur im Arbeitsspeicher. Beim Beenden geht dieser Rest verloren, und es wird kein Audio gespeichert, aus dem er sich neu erzeugen ließe.",
  "quit.confirm": "Beenden — verlieren, was noch nicht gespeichert ist",
  "quit.confirmUnsaved": "Beenden und verwerfen",
  "quit.cancel": "In der App bleiben",
  "quit.blocked":
    "Die App konnte ihr eigenes Fenster nicht schließen. Die Rückfrage ist jetzt deaktiviert — schließe das Fenster erneut, um zu beenden.",
  "object.title": "Einspruch einlegen?",
  "object.body":
    "Die Sitzung endet sofort und das gesamte Transkript wird verworfen. Nichts wird behalten, nichts wird gespeichert. Das lässt sich nicht rückgängig machen.",
  "object.confirm": "Einspruch — alles verwerfen",
  "object.cancel": "Sitzung fortsetzen",
  "final.title": "Transkript",
  "final.empty": "In dieser Sitzung wurde keine Sprache transkribiert.",
  "final.copy": "Transkript kopieren",
  "final.copied": "Kopiert",
  "final.newSession": "Neue Sitzung",
  "final.unconfirmedTitle": "Transkript nicht bestätigt",
  "final.unconfirmedBody":
    "Die App hat für diese Sitzung nie ein bestätigtes Transkript erhalten. Zu sehen ist, was live angekommen ist — das Ende des Meetings kann fehlen.",
  "final.incompleteTitle": "Ein Teil dieses Meetings fehlt",
  "final.incompleteBody":
    "Ein Teil dieses Meetings wurde nie in Text umgewandelt. Das Audio existierte nur im Arbeitsspeicher — der fehlende Teil lässt sich nicht wiederherstellen.",
  "final.incompleteGapHint": "Der fehlende Abschnitt ist unten markiert, in Meeting-Zeit.",
  "transcript.gapBadge": "Nicht transkribiert",
  "transcript.gapBody":
    "Dieser Abschnitt des Meetings wurde nie in Text umgewandelt, und das Audio existiert nicht mehr.",
  "transcript.gapBodyStalled":
    "Hier ist die Transkription stehengeblieben. Dieser Abschnitt des Meetings wurde nie in Text umgewandelt, und das Audio existiert nicht mehr.",
  "transcript.gapBodyFailed":
    "Die Transkriptions-Engine hat diesen Abschnitt abgelehnt und ist weitergegangen. Er wurde nie in Text umgewandelt, und das Audio existiert nicht mehr.",
  "past.title": "Frühere Meetings",
  "past.loading": "Wird geladen…",
  "past.empty": "Auf diesem Gerät ist kein Meeting gespeichert.",
  "past.loadFailed": "Die gespeicherten Meetings konnten nicht gelesen werden.",
  "past.segments": "Abschnitte",
  "past.segmentsOne": "Abschnitt",
  "past.emptyTranscript": "In diesem Meeting wurde keine Sprache transkribiert.",
  "past.transcriptFailed": "Dieses Transkript konnte nicht gelesen werden.",
  "past.incomplete": "Unvollständig",
  "past.back": "Zurück zu den Meetings",
  "past.delete": "Meeting löschen",
  "past.deleteTitle": "Dieses Meeting löschen?",
  "past.deleteBody":
    "Das Meeting wird aus der App entfernt und sein Text auf diesem Gerät zerstört — lässt sich die Zerstörung nicht abschließen, sagt die App das, statt sie zu behaupten. Es wurde kein Audio gespeichert, aus dem sich das Transkript ein zweites Mal erzeugen ließe. Das lässt sich nicht rückgängig machen.",
  "past.deleteConfirm": "Meeting löschen",
  "past.deleteCancel": "Meeting behalten",
  "past.deleteFailed": "Das Meeting konnte nicht gelöscht werden.",
  "past.deleting": "Wird gelöscht…",
  "past.deletedTitle": "Meeting gelöscht",
  "past.deletedResidueTitle": "Gelöscht, Zerstörung nicht bestätigt",
  "past.deletedResidue":
    "Das Meeting ist aus der App verschwunden, die App konnte aber nicht bestätigen, dass sein Text auf diesem Gerät zerstört wurde — er lässt sich unter Umständen noch wiederherstellen. Der nächste Löschvorgang, der auf diesem Gerät durchläuft, zerstört auch das, was von ihm übrig ist.",
  "past.deletedResidueRetry":
    "Ein anderes gespeichertes Meeting zu löschen stößt diese Zerstörung erneut an, über alles noch Übriggebliebene.",
  "discarded.title": "Sitzung verworfen",
  "discarded.body":
    "Ein Einspruch hat diese Sitzung beendet. Das Transkript wurde vollständig verworfen — nichts wurde behalten und nichts gespeichert.",
  "discarded.pending": "Sitzung wird beendet, Verwerfen des Transkripts wird bestätigt…",
  "discarded.unconfirmedTitle": "Einspruch nicht bestätigt",
  "discarded.unconfirmed":
    "Das Transkript wurde hier verworfen, die Aufnahme-Engine hat den Stopp aber nicht bestätigt. Beenden Sie zuna Meetings und starten Sie es neu, um sicherzugehen, dass keine Aufnahme mehr läuft.",
  "discarded.residueTitle": "Verworfen, Zerstörung nicht bestätigt",
  "discarded.residue":
    "Die Sitzung ist beendet und das Transkript ist aus der App verschwunden. Die App konnte aber nicht bestätigen, dass sein Text auf diesem Gerät zerstört wurde — er lässt sich unter Umständen noch wiederherstellen. Jeder Löschvorgang eines gespeicherten Meetings, der durchläuft, zerstört auch das, was hier übrig geblieben ist.",
  "discarded.notDestroyedTitle": "Sitzung beendet — gespeichertes Transkript nicht entfernt",
  "discarded.notDestroyed":
    "Der Einspruch hat die Sitzung beendet und die Aufnahme gestoppt. Das Transkript, das bereits auf dieses Gerät geschrieben wurde, ließ sich nicht entfernen und ist unter Umständen noch vollständig vorhanden. Suche dieses Meeting unter deinen gespeicherten Meetings und entferne es dort.",
  "discarded.unverifiedTitle": "Einspruch befolgt — Zerstörung nicht bestätigt",
  "discarded.unverified":
    "Die Sitzung ist beendet und der Einspruch wurde befolgt. Die App kann die Rückmeldung der Aufnahme-Engine zum gespeicherten Transkript nicht einordnen und behauptet deshalb nicht, dass der Text zerstört wurde. Sieh unter deinen gespeicherten Meetings nach.",
  "failed.title": "Sitzung fehlgeschlagen",
  "failed.generic": "Die Aufnahmesitzung wurde mit einem Fehler beendet.",
  "failed.back": "Zurück zur Einrichtung",
  "announce.cancel": "Abbrechen — zurück zur Einrichtung",
};

export const interfaceTexts: Record<"en" | "de", TextTable> = { en, de };
