#pragma once

// The recording engine on the PipeWire backends of a private session, for tests and probes that
// look at what it plays and records; and links made by hand between two nodes' ports, the way a
// patch bay would. Main thread.

#include "PrivateAudioSession.h"

#include "engine/RecordingEngine.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace corvella {
class PipeWireAudioHardware;
class LinuxWorkspace;
} // namespace corvella

namespace corvella::e2e {

class EngineRig {
public:
    // Installs the backends; the session must run.
    explicit EngineRig(PrivateAudioSession &session);
    // On backends someone else made and installed (a test fixture's).
    EngineRig(PrivateAudioSession &session, std::shared_ptr<PipeWireAudioHardware> hardware,
              std::shared_ptr<LinuxWorkspace> workspace);
    ~EngineRig();
    EngineRig(const EngineRig &) = delete;
    EngineRig &operator=(const EngineRig &) = delete;

    bool isConnected() const;

    // Starts a recording into the session's work folder (the engine stays until stopped).
    void start(const QList<RecordingSource> &sources, bool passthrough,
               RecordingFormat format = RecordingFormat::wav);
    // Stops it; the file.
    QString stop();

    // Links `from`'s output port `outPort` (e.g. "output_FL", "monitor_FL") to `to`'s input port
    // `inPort` once both exist; false when they do not appear in time.
    bool link(const QString &from, const QString &outPort, const QString &to, const QString &inPort,
              std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // A capture stream (pw-record, float WAV) of two channels that nothing links: input_FL and
    // input_FR of node `nodeName` are there to be linked by hand.
    std::unique_ptr<TestProcess> recordUnlinked(const QString &nodeName, const QString &path);

    // Sets the graph's quantum for everything that runs (0: as configured); false when the
    // setting was not taken.
    bool forceQuantum(int frames);

    // What the engine reported while recording.
    QStringList errors() const;
    // The lost-audio warnings of the last recording stopped.
    const QStringList &lostAudio() const { return m_lostAudio; }

private:
    PrivateAudioSession &m_session;
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    std::shared_ptr<LinuxWorkspace> m_workspace;
    std::shared_ptr<RecordingEngine> m_engine;
    struct Errors;
    std::shared_ptr<Errors> m_errors;
    int m_recordings = 0;
    bool m_installedBackends = false;
    QStringList m_lostAudio;
};

} // namespace corvella::e2e
