<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>AboutSettingsView</name>
    <message>
        <source>Corvella Record</source>
        <translation>Corvella Record</translation>
    </message>
    <message>
        <source>Record any audio on your Mac.</source>
        <translation>Nehmen Sie jeden Ton Ihres Computers auf.</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
</context>
<context>
    <name>AppMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation>Einstellungen…</translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Corvella Record Help</source>
        <translation>Corvella Record – Hilfe</translation>
    </message>
    <message>
        <source>Welcome Tour…</source>
        <translation>Einführung…</translation>
    </message>
    <message>
        <source>About Corvella Record</source>
        <translation>Über Corvella Record</translation>
    </message>
</context>
<context>
    <name>CheckForUpdatesView</name>
    <message>
        <source>Check for Updates…</source>
        <translation>Nach Updates suchen…</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Start recording the selected sources.</source>
        <translation>Die ausgewählten Quellen aufnehmen.</translation>
    </message>
    <message>
        <source>Stop the recording and save it.</source>
        <translation>Die Aufnahme beenden und speichern.</translation>
    </message>
    <message>
        <source>Start recording, or stop the running recording.</source>
        <translation>Eine Aufnahme starten oder die laufende beenden.</translation>
    </message>
    <message>
        <source>Records what applications play and what microphones hear. The recording options act on the recorder already running, which is started if needed.</source>
        <translation>Nimmt auf, was Anwendungen abspielen und Mikrofone hören. Die Aufnahme-Optionen wirken auf das bereits laufende Programm, das bei Bedarf gestartet wird.</translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Hear the final mix</source>
        <translation>Fertige Mischung hören</translation>
    </message>
    <message>
        <source>Play the mix being recorded (every source at its set volume, including microphones) through your speakers or headphones. Recorded apps are silenced at the speakers and replaced by this mix. When off, apps keep playing normally. Set before recording.</source>
        <translation>Spielt die aufgenommene Mischung (jede Quelle in ihrer eingestellten Lautstärke, Mikrofone eingeschlossen) über Lautsprecher oder Kopfhörer ab. Aufgenommene Anwendungen werden an den Lautsprechern stummgeschaltet und durch diese Mischung ersetzt. Ausgeschaltet spielen Anwendungen normal weiter. Vor der Aufnahme einstellen.</translation>
    </message>
    <message>
        <source>System</source>
        <translation>System</translation>
    </message>
    <message>
        <source>Applications</source>
        <translation>Anwendungen</translation>
    </message>
    <message>
        <source>Microphones</source>
        <translation>Mikrofone</translation>
    </message>
    <message>
        <source>No input devices found</source>
        <translation>Keine Eingabegeräte gefunden</translation>
    </message>
    <message>
        <source>Recordings Folder</source>
        <translation>Aufnahmeordner</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation>Wird gestartet…</translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation>Wird gespeichert…</translation>
    </message>
    <message numerus="yes">
        <source>Ready · %n source(s) armed</source>
        <translation>
            <numerusform>Bereit · %n Quelle ausgewählt</numerusform>
            <numerusform>Bereit · %n Quellen ausgewählt</numerusform>
        </translation>
    </message>
    <message>
        <source>First, tick a source below</source>
        <translation>Wählen Sie zuerst unten eine Quelle</translation>
    </message>
    <message>
        <source>Select sources below</source>
        <translation>Wählen Sie unten Quellen aus</translation>
    </message>
    <message>
        <source>The window was minimised instead of closed: the recording goes on, and without a tray on this desktop this window is where you stop it.</source>
        <translation>Das Fenster wurde minimiert statt geschlossen: Die Aufnahme läuft weiter, und da diese Arbeitsumgebung keinen Infobereich hat, stoppen Sie sie in diesem Fenster.</translation>
    </message>
</context>
<context>
    <name>CorvellaRecord</name>
    <message>
        <source>Unknown Device</source>
        <translation>Unbekanntes Gerät</translation>
    </message>
    <message>
        <source>Audio system error %1 during %2</source>
        <translation>Audiosystem-Fehler %1 bei %2</translation>
    </message>
    <message>
        <source>%1 has not played any audio yet. Start playback in it, then record again.</source>
        <extracomment>Shown when an app cannot be tapped because the audio system has not created an audio process object for it yet.</extracomment>
        <translation>%1 hat noch keinen Ton abgespielt. Starten Sie dort die Wiedergabe und nehmen Sie dann erneut auf.</translation>
    </message>
    <message>
        <source>Recording stopped because audio capture could not keep up.</source>
        <translation>Die Aufnahme wurde beendet, weil die Audioerfassung nicht mithalten konnte.</translation>
    </message>
    <message>
        <source>Recording stopped because writing could not keep up.</source>
        <translation>Die Aufnahme wurde beendet, weil das Schreiben nicht mithalten konnte.</translation>
    </message>
    <message>
        <source>Recording failed while preparing audio for writing.</source>
        <translation>Die Aufnahme ist beim Vorbereiten des Tons zum Schreiben fehlgeschlagen.</translation>
    </message>
    <message>
        <source>Recording failed while writing the file.</source>
        <translation>Die Aufnahme ist beim Schreiben der Datei fehlgeschlagen.</translation>
    </message>
    <message>
        <source>The recording “%1” could not be completed.</source>
        <translation>Die Aufnahme „%1“ konnte nicht abgeschlossen werden.</translation>
    </message>
    <message>
        <source>Recording stopped because the audio output changed.</source>
        <translation>Die Aufnahme wurde beendet, weil sich die Audioausgabe geändert hat.</translation>
    </message>
    <message>
        <source>No audio source could be started.</source>
        <translation>Keine Audioquelle konnte gestartet werden.</translation>
    </message>
    <message>
        <source>Could not create the recording file.</source>
        <translation>Die Aufnahmedatei konnte nicht angelegt werden.</translation>
    </message>
    <message>
        <source>Normal — smaller files (AAC, .m4a)</source>
        <translation>Normal – kleinere Dateien (AAC, .m4a)</translation>
    </message>
    <message>
        <source>Uncompressed — very large files (WAV, .wav)</source>
        <translation>Unkomprimiert – sehr große Dateien (WAV, .wav)</translation>
    </message>
    <message>
        <source>Uncompressed — very large files (AIFF, .aiff)</source>
        <translation>Unkomprimiert – sehr große Dateien (AIFF, .aiff)</translation>
    </message>
    <message>
        <source>System Audio</source>
        <translation>Systemton</translation>
    </message>
    <message>
        <source>The PipeWire audio service is not running.</source>
        <translation>Der PipeWire-Audiodienst läuft nicht.</translation>
    </message>
    <message>
        <source>The microphone could not be opened.</source>
        <translation>Das Mikrofon konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The output format is not supported.</source>
        <translation>Das Ausgabeformat wird nicht unterstützt.</translation>
    </message>
    <message>
        <source>The audio output could not be opened.</source>
        <translation>Die Audioausgabe konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>The recording could not be started: no recording engine is available.</source>
        <translation>Die Aufnahme konnte nicht gestartet werden: Es ist keine Aufnahme-Engine verfügbar.</translation>
    </message>
    <message>
        <source>The recording could not be saved: its file “%1” is missing.</source>
        <translation>Die Aufnahme konnte nicht gespeichert werden: Ihre Datei „%1“ fehlt.</translation>
    </message>
    <message>
        <source>The recordings folder could not be created: </source>
        <translation>Der Aufnahmeordner konnte nicht angelegt werden: </translation>
    </message>
    <message>
        <source>The recordings folder could not be opened.</source>
        <translation>Der Aufnahmeordner konnte nicht geöffnet werden.</translation>
    </message>
    <message>
        <source>Microphone access was denied. Allow it in System Settings → Privacy &amp; Security → Microphone.</source>
        <translation>Der Zugriff auf das Mikrofon wurde verweigert. Prüfen Sie, ob Ihr Audiosystem Corvella Record Eingabegeräte verwenden lässt (in einer Flatpak-Sandbox erlauben Sie den Mikrofonzugriff).</translation>
    </message>
    <message>
        <source>Recording saved to </source>
        <translation>Aufnahme gespeichert in </translation>
    </message>
    <message>
        <source>No audio was received from </source>
        <translation>Von </translation>
    </message>
    <message>
        <source> during this recording.</source>
        <translation> kam während dieser Aufnahme kein Ton.</translation>
    </message>
    <message>
        <source>Recovered a recording that ended unexpectedly: %1</source>
        <translation>Eine unerwartet beendete Aufnahme wurde wiederhergestellt: %1</translation>
    </message>
    <message numerus="yes">
        <source>Recovered %n recordings that ended unexpectedly.</source>
        <translation>
            <numerusform>%n unerwartet beendete Aufnahme wurde wiederhergestellt.</numerusform>
            <numerusform>%n unerwartet beendete Aufnahmen wurden wiederhergestellt.</numerusform>
        </translation>
    </message>
    <message>
        <source>An unexpected error occurred.</source>
        <translation>Ein unerwarteter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>The audio service is not running. Start PipeWire (systemctl --user start pipewire wireplumber) and try again.</source>
        <translation>Der Audiodienst läuft nicht. Starten Sie PipeWire (systemctl --user start pipewire wireplumber) und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Lossless — large files (FLAC, .flac)</source>
        <translation>Verlustfrei – große Dateien (FLAC, .flac)</translation>
    </message>
    <message>
        <source>Compact — small files (Opus, .opus)</source>
        <translation>Kompakt – kleine Dateien (Opus, .opus)</translation>
    </message>
    <message>
        <source>%1 stopped at %2</source>
        <translation>%1 hat bei %2 aufgehört</translation>
    </message>
    <message>
        <source>The audio output could not be connected: no usable output device is available.</source>
        <translation>Die Audioausgabe konnte nicht verbunden werden: Es ist kein nutzbares Ausgabegerät verfügbar.</translation>
    </message>
    <message>
        <source>of the recording</source>
        <translation>der Aufnahme</translation>
    </message>
    <message>
        <source>of audio from %1</source>
        <translation>Ton von %1</translation>
    </message>
    <message>
        <source>%1 %2 was lost at %3 and is silence in the file.</source>
        <translation>%1 %2 gingen bei %3 verloren und sind in der Datei Stille.</translation>
    </message>
    <message numerus="yes">
        <source>%1 %2 was lost in %n places, the first at %3, and is silence in the file.</source>
        <translation>
            <numerusform>%1 %2 gingen an %n Stelle verloren, zuerst bei %3, und sind in der Datei Stille.</numerusform>
            <numerusform>%1 %2 gingen an %n Stellen verloren, zuerst bei %3, und sind in der Datei Stille.</numerusform>
        </translation>
    </message>
    <message>
        <source>M4A files cannot be written or repaired: the program’s MPEG-4 module could not be loaded (%1). Install Corvella Record again, or record as WAV.</source>
        <translation>M4A-Dateien können weder geschrieben noch repariert werden: Das MPEG-4-Modul des Programms konnte nicht geladen werden (%1). Installieren Sie Corvella Record erneut oder nehmen Sie als WAV auf.</translation>
    </message>
    <message>
        <source>Audio was missing from %1 to the end: the audio service stopped and did not come back. The gap is silence in the file.</source>
        <translation>Ab %1 bis zum Ende fehlt Audio: Der Audiodienst wurde beendet und kam nicht zurück. Die Lücke ist in der Datei Stille.</translation>
    </message>
    <message>
        <source>%1 of audio was missing at %2 while the audio service restarted, and is silence in the file.</source>
        <translation>Bei %2 fehlten %1 Audio, während der Audiodienst neu startete; sie sind in der Datei Stille.</translation>
    </message>
    <message>
        <source>Recording stopped because the audio service stopped and did not come back.</source>
        <translation>Die Aufnahme wurde beendet, weil der Audiodienst beendet wurde und nicht zurückkam.</translation>
    </message>
    <message>
        <source>The file is closed.</source>
        <translation>Die Datei ist geschlossen.</translation>
    </message>
    <message>
        <source>The end of the recording could not be written (%1); the file plays up to its last complete second.</source>
        <translation>Das Ende der Aufnahme konnte nicht geschrieben werden (%1); die Datei spielt bis zu ihrer letzten vollständigen Sekunde.</translation>
    </message>
    <message>
        <source>The file could not be rewritten as a plain MPEG-4 file (%1); it stays in its fragmented form, which plays.</source>
        <translation>Die Datei konnte nicht als einfache MPEG-4-Datei neu geschrieben werden (%1); sie bleibt in ihrer fragmentierten Form, die sich abspielen lässt.</translation>
    </message>
    <message>
        <source>The sample rate or channel count is not valid.</source>
        <translation>Die Abtastrate oder die Anzahl der Kanäle ist ungültig.</translation>
    </message>
    <message>
        <source>Only local files can be written.</source>
        <translation>Nur lokale Dateien können geschrieben werden.</translation>
    </message>
    <message>
        <source>The file type “%1” cannot hold this format.</source>
        <translation>Der Dateityp „%1“ kann dieses Format nicht aufnehmen.</translation>
    </message>
    <message>
        <source>The audio is not in the file’s processing format.</source>
        <translation>Der Ton liegt nicht im Verarbeitungsformat der Datei vor.</translation>
    </message>
    <message>
        <source>No AAC encoder is available.</source>
        <translation>Es ist kein AAC-Encoder verfügbar.</translation>
    </message>
    <message>
        <source>The file could not be set up</source>
        <translation>Die Datei konnte nicht eingerichtet werden</translation>
    </message>
    <message>
        <source>The encoder options cannot be read</source>
        <translation>Die Encoder-Optionen können nicht gelesen werden</translation>
    </message>
    <message>
        <source>The AAC encoder refused the format</source>
        <translation>Der AAC-Encoder hat das Format abgelehnt</translation>
    </message>
    <message>
        <source>The AAC encoder has no option %1</source>
        <translation>Der AAC-Encoder hat keine Option %1</translation>
    </message>
    <message>
        <source>The file could not be created</source>
        <translation>Die Datei konnte nicht angelegt werden</translation>
    </message>
    <message>
        <source>The file could not be started</source>
        <translation>Die Datei konnte nicht begonnen werden</translation>
    </message>
    <message>
        <source>Out of memory while encoding.</source>
        <translation>Beim Kodieren ist der Speicher ausgegangen.</translation>
    </message>
    <message>
        <source>The file could not be created: %1</source>
        <translation>Die Datei konnte nicht angelegt werden: %1</translation>
    </message>
    <message>
        <source>Its folder was removed and could not be created again.</source>
        <translation>Ihr Ordner wurde entfernt und konnte nicht wieder angelegt werden.</translation>
    </message>
    <message>
        <source>Its folder was removed, and it could not be written there again: %1</source>
        <translation>Ihr Ordner wurde entfernt, und sie konnte dort nicht wieder geschrieben werden: %1</translation>
    </message>
    <message>
        <source>%1 is not this version’s module</source>
        <translation>%1 ist nicht das Modul dieser Version</translation>
    </message>
    <message>
        <source>This kind of audio cannot be written to a “%1” file.</source>
        <translation>Diese Art von Ton kann nicht in eine „%1“-Datei geschrieben werden.</translation>
    </message>
    <message>
        <source>%1 (in %2).</source>
        <translation>%1 (in %2).</translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>Recording format:</source>
        <translation>Aufnahmeformat:</translation>
    </message>
    <message>
        <source>Recordings folder:</source>
        <translation>Aufnahmeordner:</translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation>Auswählen…</translation>
    </message>
    <message>
        <source>The format and folder can&apos;t change while a recording is in progress.</source>
        <translation>Format und Ordner lassen sich während einer Aufnahme nicht ändern.</translation>
    </message>
    <message>
        <source>Updates:</source>
        <translation>Updates:</translation>
    </message>
    <message>
        <source>Choose the Recordings Folder</source>
        <translation>Aufnahmeordner wählen</translation>
    </message>
</context>
<context>
    <name>HelpView</name>
    <message>
        <source>How to record</source>
        <translation>So nehmen Sie auf</translation>
    </message>
    <message>
        <source>Tick what you want to record</source>
        <translation>Wählen Sie, was Sie aufnehmen möchten</translation>
    </message>
    <message>
        <source>In the list, choose System Audio to record everything you hear, or choose one or more individual apps. Add any microphones you want, and Corvella Record mixes the selected sources into one file.</source>
        <translation>Wählen Sie in der Liste „Systemton“, um alles aufzunehmen, was Sie hören, oder eine oder mehrere einzelne Anwendungen. Fügen Sie beliebige Mikrofone hinzu – Corvella Record mischt die ausgewählten Quellen in eine Datei.</translation>
    </message>
    <message>
        <source>Press Record</source>
        <translation>Auf „Aufnehmen“ drücken</translation>
    </message>
    <message>
        <source>The round red button at the top left starts the recording. While recording, a timer also appears at the top right of your screen, in the menu bar — click it any time to stop.</source>
        <translation>Der runde rote Knopf oben links startet die Aufnahme. Während der Aufnahme erscheint ein rotes Aufnahmesymbol im Infobereich Ihrer Leiste, sofern Ihre Arbeitsumgebung einen hat, mit der verstrichenen Zeit daneben, wo die Leiste Beschriftungen zeigt, und in seinem Tooltip. Ein Klick darauf öffnet Corvella Record; über sein Menü stoppen Sie die Aufnahme jederzeit. Ohne Infobereich bleibt das Hauptfenster offen, bis Sie stoppen.</translation>
    </message>
    <message>
        <source>Press Stop</source>
        <translation>Auf „Stopp“ drücken</translation>
    </message>
    <message>
        <source>The same button stops the recording. Your file is saved automatically — a green message shows where, and the Recordings Folder button at the bottom opens that folder.</source>
        <translation>Derselbe Knopf beendet die Aufnahme. Ihre Datei wird automatisch gespeichert – eine grüne Meldung zeigt, wo, und der Knopf „Aufnahmeordner“ unten öffnet diesen Ordner.</translation>
    </message>
    <message>
        <source>What does “Hear the final mix” do?</source>
        <translation>Was bewirkt „Fertige Mischung hören“?</translation>
    </message>
    <message>
        <source>When it is on, the apps you record are silenced and Corvella Record plays the recorded mix instead, so you hear exactly what is going into the file: every source at its set volume, plus any microphones. When it is off, apps keep playing normally through your speakers, so recording a single app sounds the same either way.</source>
        <translation>Eingeschaltet werden die aufgenommenen Anwendungen stummgeschaltet und Corvella Record spielt stattdessen die aufgenommene Mischung ab. So hören Sie genau, was in die Datei geht: jede Quelle in ihrer eingestellten Lautstärke und dazu alle Mikrofone. Ausgeschaltet spielen Anwendungen normal über Ihre Lautsprecher weiter, die Aufnahme einer einzelnen Anwendung klingt also in beiden Fällen gleich.</translation>
    </message>
    <message>
        <source>Nothing is recorded / permission problems</source>
        <translation>Es wird nichts aufgenommen / Probleme mit Berechtigungen</translation>
    </message>
    <message>
        <source>The first time you record, macOS asks for permission. If you declined it, open System Settings → Privacy &amp; Security, then allow Corvella Record under “Screen &amp; System Audio Recording” (and under “Microphone” if you record your voice).</source>
        <translation>Corvella Record nimmt über PipeWire auf. Wird nichts aufgenommen, prüfen Sie, ob PipeWire und WirePlumber laufen und ob die aufzunehmende Anwendung gerade etwas abspielt. Erlauben Sie Corvella Record in einer Flatpak-Sandbox den Zugriff auf Audio (und auf das Mikrofon, wenn Sie Ihre Stimme aufnehmen).</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Corvella Record Help</source>
        <translation>Corvella Record – Hilfe</translation>
    </message>
</context>
<context>
    <name>MasterLevelMeter</name>
    <message>
        <source>Recording level</source>
        <translation>Aufnahmepegel</translation>
    </message>
</context>
<context>
    <name>MessageBanner</name>
    <message>
        <source>Dismiss: %1</source>
        <translation>Schließen: %1</translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>Corvella Record</source>
        <translation>Corvella Record</translation>
    </message>
    <message>
        <source>Record any audio on your Mac</source>
        <translation>Nehmen Sie jeden Ton Ihres Computers auf</translation>
    </message>
    <message>
        <source>Capture everything you hear, a single app, or a microphone — mixed into one file.</source>
        <translation>Nehmen Sie alles auf, was Sie hören, eine einzelne Anwendung oder ein Mikrofon – gemischt in eine Datei.</translation>
    </message>
    <message>
        <source>How it works</source>
        <translation>So funktioniert es</translation>
    </message>
    <message>
        <source>Tick what you want to record</source>
        <translation>Wählen Sie, was Sie aufnehmen möchten</translation>
    </message>
    <message>
        <source>Choose System Audio or one or more apps, then add any microphones you want mixed in.</source>
        <translation>Wählen Sie „Systemton“ oder eine oder mehrere Anwendungen und fügen Sie die Mikrofone hinzu, die Sie einmischen möchten.</translation>
    </message>
    <message>
        <source>Press Record</source>
        <translation>Auf „Aufnehmen“ drücken</translation>
    </message>
    <message>
        <source>One button starts and stops. While recording, a timer in the menu bar lets you stop from anywhere.</source>
        <translation>Ein Knopf startet und stoppt. Während der Aufnahme zeigt ein Aufnahmesymbol in Ihrer Leiste die Zeit und lässt Sie von überall aus stoppen.</translation>
    </message>
    <message>
        <source>Watch your levels</source>
        <translation>Pegel im Blick behalten</translation>
    </message>
    <message>
        <source>The meter shows what&apos;s being captured. Your file is saved automatically when you stop.</source>
        <translation>Die Anzeige zeigt, was gerade aufgenommen wird. Ihre Datei wird beim Stoppen automatisch gespeichert.</translation>
    </message>
    <message>
        <source>Allow audio recording</source>
        <translation>Audioaufnahme erlauben</translation>
    </message>
    <message>
        <source>Look for the macOS permission dialog and click Allow.</source>
        <translation>Es wird geprüft, ob Ihr Audiosystem Corvella Record aufnehmen lässt…</translation>
    </message>
    <message>
        <source>You&apos;re all set. Corvella Record can record system audio.</source>
        <translation>Alles bereit. Corvella Record kann den Systemton aufnehmen.</translation>
    </message>
    <message>
        <source>No problem — you can turn it on any time in System Settings, under Privacy &amp; Security → Screen &amp; System Audio Recording. This screen will update by itself.</source>
        <translation>Corvella Record kann andere Anwendungen gerade nicht aufnehmen: Das PipeWire-Audiosystem ist nicht erreichbar oder erlaubt es nicht. Prüfen Sie, ob PipeWire und WirePlumber laufen (erlauben Sie in einer Flatpak-Sandbox den Audiozugriff). Diese Anzeige aktualisiert sich von selbst.</translation>
    </message>
    <message>
        <source>macOS will ask you to allow system audio recording. This permission is what lets Corvella Record capture sound — nothing is recorded until you press Record.</source>
        <translation>Corvella Record prüft, ob Ihr Audiosystem es aufnehmen lässt, was andere Anwendungen abspielen – aufgenommen wird erst, wenn Sie auf „Aufnehmen“ drücken.</translation>
    </message>
    <message>
        <source>Allow Access</source>
        <translation>Zugriff erlauben</translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation>Klangeinstellungen öffnen</translation>
    </message>
    <message>
        <source>You&apos;re ready to record</source>
        <translation>Sie können jetzt aufnehmen</translation>
    </message>
    <message>
        <source>Tick a source, press Record, and Corvella Record takes care of the rest.</source>
        <translation>Wählen Sie eine Quelle, drücken Sie auf „Aufnehmen“ – um den Rest kümmert sich Corvella Record.</translation>
    </message>
    <message>
        <source>Tick a source and press Record. If macOS still needs permission, it will ask again then.</source>
        <translation>Wählen Sie eine Quelle und drücken Sie auf „Aufnehmen“. Verweigert das Audiosystem die Aufnahme noch, sagt Corvella Record Ihnen, warum.</translation>
    </message>
    <message>
        <source>Start Using Corvella Record</source>
        <translation>Corvella Record verwenden</translation>
    </message>
    <message>
        <source>Back</source>
        <translation>Zurück</translation>
    </message>
</context>
<context>
    <name>OnboardingWindow</name>
    <message>
        <source>Welcome to Corvella Record</source>
        <translation>Willkommen bei Corvella Record</translation>
    </message>
</context>
<context>
    <name>RecordButton</name>
    <message>
        <source>Stop recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation>Aufnahme starten</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
</context>
<context>
    <name>RecordingMenuBarView</name>
    <message>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
    <message>
        <source>Open Corvella Record</source>
        <translation>Corvella Record öffnen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
</context>
<context>
    <name>SearchField</name>
    <message>
        <source>Search apps</source>
        <translation>Apps suchen</translation>
    </message>
    <message>
        <source>Search applications</source>
        <translation>Anwendungen durchsuchen</translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Settings</source>
        <translation>Einstellungen</translation>
    </message>
</context>
<context>
    <name>SourceRowView</name>
    <message>
        <source>Record </source>
        <translation>Aufnehmen: </translation>
    </message>
    <message>
        <source>Playing audio</source>
        <translation>Spielt Ton ab</translation>
    </message>
    <message>
        <source> volume</source>
        <translation> – Lautstärke</translation>
    </message>
    <message>
        <source>Volume of this source in the recording</source>
        <translation>Lautstärke dieser Quelle in der Aufnahme</translation>
    </message>
</context>
<context>
    <name>TimecodeLCDView</name>
    <message>
        <source>Elapsed time</source>
        <translation>Verstrichene Zeit</translation>
    </message>
</context>
<context>
    <name>TrayPanel</name>
    <message>
        <source>Recording</source>
        <translation>Aufnahme</translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>Update check failed</source>
        <translation>Suche nach Updates fehlgeschlagen</translation>
    </message>
    <message>
        <source>The update information could not be read. Please try again later.</source>
        <translation>Die Update-Informationen konnten nicht gelesen werden. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>A new version of Corvella Record is available</source>
        <translation>Eine neue Version von Corvella Record ist verfügbar</translation>
    </message>
    <message>
        <source>Corvella Record %1 is available — you have %2.</source>
        <translation>Corvella Record %1 ist verfügbar – Sie haben %2.</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Sie sind auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>Corvella Record %1 is the newest version available.</source>
        <translation>Corvella Record %1 ist die neueste verfügbare Version.</translation>
    </message>
    <message>
        <source>The update address is not a secure (HTTPS) address, so it was not contacted.</source>
        <translation>Die Update-Adresse ist keine sichere (HTTPS-)Adresse und wurde daher nicht kontaktiert.</translation>
    </message>
    <message>
        <source>The update server sent Corvella Record to an address that is not secure, so it was not contacted.</source>
        <translation>Der Update-Server hat Corvella Record an eine unsichere Adresse verwiesen; sie wurde daher nicht kontaktiert.</translation>
    </message>
    <message>
        <source>The update server answered with an error (%1). Please try again later.</source>
        <translation>Der Update-Server hat mit einem Fehler geantwortet (%1). Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Corvella Record could not reach the update server. Check your internet connection and try again.</source>
        <translation>Corvella Record konnte den Update-Server nicht erreichen. Prüfen Sie Ihre Internetverbindung und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>UpdateResultView</name>
    <message>
        <source>Open Download Page</source>
        <translation>Download-Seite öffnen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>UpdateWindow</name>
    <message>
        <source>Software Update</source>
        <translation>Softwareaktualisierung</translation>
    </message>
</context>
<context>
    <name>corvella::AppShell</name>
    <message>
        <source>Stop Recording</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation>Aufnahme starten</translation>
    </message>
</context>
<context>
    <name>corvella::ChannelFaderModel</name>
    <message>
        <source>%1 percent</source>
        <translation>%1 Prozent</translation>
    </message>
</context>
<context>
    <name>corvella::ContentViewModel</name>
    <message>
        <source>Show in %1</source>
        <translation>In %1 zeigen</translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation>In der Dateiverwaltung zeigen</translation>
    </message>
    <message>
        <source>Show the last recording in %1</source>
        <translation>Die letzte Aufnahme in %1 zeigen</translation>
    </message>
    <message>
        <source>Show the last recording in the file manager</source>
        <translation>Die letzte Aufnahme in der Dateiverwaltung zeigen</translation>
    </message>
    <message>
        <source>Open the recordings folder in %1</source>
        <translation>Den Aufnahmeordner in %1 öffnen</translation>
    </message>
    <message>
        <source>Open the recordings folder in the file manager</source>
        <translation>Den Aufnahmeordner in der Dateiverwaltung öffnen</translation>
    </message>
</context>
<context>
    <name>corvella::OnboardingModel</name>
    <message>
        <source>Skip</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation>Schritt %1 von %2</translation>
    </message>
</context>
<context>
    <name>corvella::RecordingTray</name>
    <message>
        <source>Corvella Record, recording, </source>
        <translation>Corvella Record, Aufnahme läuft, </translation>
    </message>
    <message>
        <source>Open Corvella Record</source>
        <translation>Corvella Record öffnen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
</context>
<context>
    <name>corvella::SegmentedMeter</name>
    <message>
        <source>%1 percent</source>
        <translation>%1 Prozent</translation>
    </message>
    <message>
        <source>, clipping</source>
        <translation>, übersteuert</translation>
    </message>
</context>
<context>
    <name>corvella::UpdaterService</name>
    <message>
        <source>Checking for updates…</source>
        <translation>Suche nach Updates…</translation>
    </message>
</context>
</TS>
