<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AboutSettingsView</name>
    <message>
        <source>Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record any audio on your Mac.</source>
        <translation>Record any audio on your computer.</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AppMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvella Record Help</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Welcome Tour…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CheckForUpdatesView</name>
    <message>
        <source>Check for Updates…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>Start recording the selected sources.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop the recording and save it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start recording, or stop the running recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Records what applications play and what microphones hear. The recording options act on the recorder already running, which is started if needed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContentView</name>
    <message>
        <source>Hear the final mix</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Play the mix being recorded (every source at its set volume, including microphones) through your speakers or headphones. Recorded apps are silenced at the speakers and replaced by this mix. When off, apps keep playing normally. Set before recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Applications</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No input devices found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recordings Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Saving…</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Ready · %n source(s) armed</source>
        <translation>
            <numerusform>Ready · %n source armed</numerusform>
            <numerusform>Ready · %n sources armed</numerusform>
        </translation>
    </message>
    <message>
        <source>First, tick a source below</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select sources below</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The window was minimised instead of closed: the recording goes on, and without a tray on this desktop this window is where you stop it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CorvellaRecord</name>
    <message>
        <source>Unknown Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio system error %1 during %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 has not played any audio yet. Start playback in it, then record again.</source>
        <extracomment>Shown when an app cannot be tapped because the audio system has not created an audio process object for it yet.</extracomment>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording stopped because audio capture could not keep up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording stopped because writing could not keep up.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording failed while preparing audio for writing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording failed while writing the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording stopped because the audio output changed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio source could be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not create the recording file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PipeWire audio service is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The microphone could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The output format is not supported.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio output could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recordings folder could not be created: </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recordings folder could not be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Microphone access was denied. Allow it in System Settings → Privacy &amp; Security → Microphone.</source>
        <translation>Microphone access was denied. Check that your audio system lets Corvella Record use input devices (in a Flatpak sandbox, allow it microphone access).</translation>
    </message>
    <message>
        <source>Recording saved to </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No audio was received from </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> during this recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Normal — smaller files (AAC, .m4a)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncompressed — very large files (WAV, .wav)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Uncompressed — very large files (AIFF, .aiff)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>System Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording could not be started: no recording engine is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unexpected error occurred.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording “%1” could not be completed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording could not be saved: its file “%1” is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recovered a recording that ended unexpectedly: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Recovered %n recordings that ended unexpectedly.</source>
        <translation>
            <numerusform>Recovered %n recording that ended unexpectedly.</numerusform>
            <numerusform>Recovered %n recordings that ended unexpectedly.</numerusform>
        </translation>
    </message>
    <message>
        <source>The audio service is not running. Start PipeWire (systemctl --user start pipewire wireplumber) and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lossless — large files (FLAC, .flac)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Compact — small files (Opus, .opus)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 stopped at %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio output could not be connected: no usable output device is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>M4A files cannot be written or repaired: the program’s MPEG-4 module could not be loaded (%1). Install Corvella Record again, or record as WAV.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>of the recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>of audio from %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 %2 was lost at %3 and is silence in the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 %2 was lost in %n places, the first at %3, and is silence in the file.</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Audio was missing from %1 to the end: the audio service stopped and did not come back. The gap is silence in the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 of audio was missing at %2 while the audio service restarted, and is silence in the file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recording stopped because the audio service stopped and did not come back.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file is closed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The end of the recording could not be written (%1); the file plays up to its last complete second.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be rewritten as a plain MPEG-4 file (%1); it stays in its fragmented form, which plays.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The sample rate or channel count is not valid.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only local files can be written.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file type “%1” cannot hold this format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The audio is not in the file’s processing format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No AAC encoder is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be set up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The encoder options cannot be read</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The AAC encoder refused the format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The AAC encoder has no option %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Out of memory while encoding.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The file could not be created: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its folder was removed and could not be created again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Its folder was removed, and it could not be written there again: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not this version’s module</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This kind of audio cannot be written to a “%1” file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 (in %2).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GeneralSettingsView</name>
    <message>
        <source>Recording format:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recordings folder:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The format and folder can&apos;t change while a recording is in progress.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Updates:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose the Recordings Folder</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HelpView</name>
    <message>
        <source>How to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick what you want to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>In the list, choose System Audio to record everything you hear, or choose one or more individual apps. Add any microphones you want, and Corvella Record mixes the selected sources into one file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The round red button at the top left starts the recording. While recording, a timer also appears at the top right of your screen, in the menu bar — click it any time to stop.</source>
        <translation>The round red button at the top left starts the recording. While recording, a red record symbol appears in the status area of your panel, if your desktop has one, with the elapsed time beside it where the panel shows labels and in its tooltip. Click it to open Corvella Record; its menu stops the recording at any time. Without a status area the main window stays open until you stop.</translation>
    </message>
    <message>
        <source>Press Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The same button stops the recording. Your file is saved automatically — a green message shows where, and the Recordings Folder button at the bottom opens that folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>What does “Hear the final mix” do?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>When it is on, the apps you record are silenced and Corvella Record plays the recorded mix instead, so you hear exactly what is going into the file: every source at its set volume, plus any microphones. When it is off, apps keep playing normally through your speakers, so recording a single app sounds the same either way.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Nothing is recorded / permission problems</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The first time you record, macOS asks for permission. If you declined it, open System Settings → Privacy &amp; Security, then allow Corvella Record under “Screen &amp; System Audio Recording” (and under “Microphone” if you record your voice).</source>
        <translation>Corvella Record records through PipeWire. If nothing is recorded, check that PipeWire and WirePlumber are running and that the application you record is playing. In a Flatpak sandbox, allow Corvella Record access to audio (and to the microphone if you record your voice).</translation>
    </message>
    <message>
        <source>%1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HelpWindow</name>
    <message>
        <source>Corvella Record Help</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MasterLevelMeter</name>
    <message>
        <source>Recording level</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageBanner</name>
    <message>
        <source>Dismiss: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingView</name>
    <message>
        <source>Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record any audio on your Mac</source>
        <translation>Record any audio on your computer</translation>
    </message>
    <message>
        <source>Capture everything you hear, a single app, or a microphone — mixed into one file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>How it works</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick what you want to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose System Audio or one or more apps, then add any microphones you want mixed in.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>One button starts and stops. While recording, a timer in the menu bar lets you stop from anywhere.</source>
        <translation>One button starts and stops. While recording, a record symbol in your panel shows the time and lets you stop from anywhere.</translation>
    </message>
    <message>
        <source>Watch your levels</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The meter shows what&apos;s being captured. Your file is saved automatically when you stop.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Allow audio recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Look for the macOS permission dialog and click Allow.</source>
        <translation>Checking that your audio system lets Corvella Record record…</translation>
    </message>
    <message>
        <source>You&apos;re all set. Corvella Record can record system audio.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No problem — you can turn it on any time in System Settings, under Privacy &amp; Security → Screen &amp; System Audio Recording. This screen will update by itself.</source>
        <translation>Corvella Record cannot record other applications right now: the PipeWire audio system is not reachable or does not allow it. Check that PipeWire and WirePlumber are running (in a Flatpak sandbox, allow audio access). This screen will update by itself.</translation>
    </message>
    <message>
        <source>macOS will ask you to allow system audio recording. This permission is what lets Corvella Record capture sound — nothing is recorded until you press Record.</source>
        <translation>Corvella Record checks that your audio system lets it capture what other applications play — nothing is recorded until you press Record.</translation>
    </message>
    <message>
        <source>Allow Access</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation>Open Sound Settings</translation>
    </message>
    <message>
        <source>You&apos;re ready to record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick a source, press Record, and Corvella Record takes care of the rest.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tick a source and press Record. If macOS still needs permission, it will ask again then.</source>
        <translation>Tick a source and press Record. If the audio system still refuses, Corvella Record tells you why.</translation>
    </message>
    <message>
        <source>Start Using Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Back</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OnboardingWindow</name>
    <message>
        <source>Welcome to Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecordButton</name>
    <message>
        <source>Stop recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecordingMenuBarView</name>
    <message>
        <source>Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SearchField</name>
    <message>
        <source>Search apps</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search applications</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsView</name>
    <message>
        <source>General</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SettingsWindow</name>
    <message>
        <source>Settings</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SourceRowView</name>
    <message>
        <source>Record </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Playing audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source> volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Volume of this source in the recording</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TimecodeLCDView</name>
    <message>
        <source>Elapsed time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TrayPanel</name>
    <message>
        <source>Recording</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateChecker</name>
    <message>
        <source>Update check failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update information could not be read. Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A new version of Corvella Record is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvella Record %1 is available — you have %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvella Record %1 is the newest version available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update address is not a secure (HTTPS) address, so it was not contacted.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server answered with an error (%1). Please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Corvella Record could not reach the update server. Check your internet connection and try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The update server sent Corvella Record to an address that is not secure, so it was not contacted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateResultView</name>
    <message>
        <source>Open Download Page</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateWindow</name>
    <message>
        <source>Software Update</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::AppShell</name>
    <message>
        <source>Stop Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::ChannelFaderModel</name>
    <message>
        <source>%1 percent</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::ContentViewModel</name>
    <message>
        <source>Show in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in File Manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the last recording in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the last recording in the file manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the recordings folder in %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open the recordings folder in the file manager</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::OnboardingModel</name>
    <message>
        <source>Skip</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Continue</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Step %1 of %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::RecordingTray</name>
    <message>
        <source>Corvella Record, recording, </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Corvella Record</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::SegmentedMeter</name>
    <message>
        <source>%1 percent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, clipping</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>corvella::UpdaterService</name>
    <message>
        <source>Checking for updates…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
