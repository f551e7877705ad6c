/*
 * Runs recordings through a RecordingEngine on a private audio session and drives the PipeWire
 * command-line tools beside it. Each start builds a new engine from the rig's hardware and
 * workspace, and stop takes that engine away again, keeping its lost-audio warnings for later
 * reading. Errors arrive through a handler into a locked list that is not cleared between
 * recordings. Linking and quantum changes go through external tools, so both poll against a
 * deadline.
 */
#include "EngineRig.h"
#include "SessionBackends.h"

#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "support/TestUtil.h"

#include <QDeadlineTimer>

#include <mutex>

namespace corvella::e2e {

// Shared between the rig and the engine's error handler; the lock guards the list, as a report may
// come from another thread than the one that reads it.
struct EngineRig::Errors {
    std::mutex lock;
    QStringList messages;
};

EngineRig::EngineRig(PrivateAudioSession &session)
    : m_session(session), m_hardware(std::make_shared<PipeWireAudioHardware>()),
      m_workspace(sessionWorkspace(session)), m_errors(std::make_shared<Errors>())
{
    installSessionBackends(m_hardware, m_workspace);
    m_installedBackends = true;
}

// Leaves m_installedBackends false, so the destructor does not remove backends that the caller
// installed.
EngineRig::EngineRig(PrivateAudioSession &session, std::shared_ptr<PipeWireAudioHardware> hardware,
                     std::shared_ptr<LinuxWorkspace> workspace)
    : m_session(session), m_hardware(std::move(hardware)), m_workspace(std::move(workspace)),
      m_errors(std::make_shared<Errors>())
{
}

EngineRig::~EngineRig()
{
    // A recording still running is stopped first, while the backends are still installed.
    if (m_engine)
        stop();
    if (m_installedBackends)
        removeSessionBackends();
}

bool EngineRig::isConnected() const
{
    return m_hardware->isConnected();
}

void EngineRig::start(const QList<RecordingSource> &sources, bool passthrough,
                      RecordingFormat format)
{
    RecordingEngine::Configuration configuration;
    configuration.sources = sources;
    configuration.passthroughEnabled = passthrough;
    configuration.format = format;
    // The counter goes up before it is used, so the first file is numbered 1 and a later start of
    // this rig gets a new name.
    configuration.fileURL = QUrl::fromLocalFile(
        m_session.workDir() +
        QString("/Rig recording %1.%2").arg(++m_recordings).arg(rawValue(format)));
    m_engine = RecordingEngine::create(configuration, {nullptr, m_hardware, m_workspace});
    // Captures the shared list and not the rig, so the handler's target stays alive for as long as
    // the engine holds the handler.
    m_engine->setErrorHandler([errors = m_errors](const QString &message) {
        std::lock_guard guard(errors->lock);
        errors->messages << message;
    });
    test::waitFor(m_engine->start(), std::chrono::seconds(30));
}

QString EngineRig::stop()
{
    // Emptying m_engine first makes a second stop return an empty path and leave the last warnings
    // as they are.
    auto engine = std::exchange(m_engine, nullptr);
    if (!engine)
        return {};
    const QString file = test::waitFor(engine->stop(), std::chrono::seconds(30)).toLocalFile();
    m_lostAudio = engine->lostAudioWarnings();
    return file;
}

QStringList EngineRig::errors() const
{
    std::lock_guard guard(m_errors->lock);
    return m_errors->messages;
}

bool EngineRig::link(const QString &from, const QString &outPort, const QString &to,
                     const QString &inPort, std::chrono::milliseconds timeout)
{
    const QString output = from + ":" + outPort;
    const QString input = to + ":" + inPort;
    // Compares the whole trimmed line, so a port whose name merely begins the same does not count.
    const auto listed = [this](const char *direction, const QString &port) {
        for (const QByteArray &line : m_session.runTool("pw-link", {direction}).split('\n'))
            if (line.trimmed() == port.toUtf8())
                return true;
        return false;
    };
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        if (listed("-o", output) && listed("-i", input)) {
            m_session.runTool("pw-link", {output, input});
            return true;
        }
        test::spinFor(std::chrono::milliseconds(50));
    }
    return false;
}

std::unique_ptr<TestProcess> EngineRig::recordUnlinked(const QString &nodeName, const QString &path)
{
    return m_session.startProcess(
        "pw-record", {"--target", "0", "-P",
                      "{ node.name = \"" + nodeName +
                          "\" application.name = \"Probe\" node.dont-reconnect = true }",
                      "--rate", QString::number(PrivateAudioSession::kRate), "--channels", "2",
                      "--format", "f32", path});
}

bool EngineRig::forceQuantum(int frames)
{
    m_session.runTool("pw-metadata",
                      {"-n", "settings", "0", "clock.force-quantum", QString::number(frames)});
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!deadline.hasExpired()) {
        const QByteArray settings = m_session.runTool("pw-metadata", {"-n", "settings", "0"});
        // The closing quote is part of the match: waiting for 25 is not satisfied by a value of
        // 256.
        if (settings.contains("'clock.force-quantum' value:'" + QByteArray::number(frames) + "'"))
            return true;
        test::spinFor(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace corvella::e2e
