/*
 * Gives each test a running audio session and takes it down in a fixed order. SetUp starts the
 * session before the hardware and workspace that depend on it; tests then add applications through
 * play or startRadio, whose processes m_players owns. The checks on nodes and routing read the
 * graph through m_session, so they need it running. TearDown therefore checks first and stops the
 * session last.
 */
#include "AudioSessionTest.h"

#include "Eventually.h"
#include "SessionBackends.h"

#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"

#include <QDir>
#include <QFile>

namespace corvella::e2e {

namespace {

// Our own nodes: streams and sinks the recorder makes, by role or by name.
bool isOurs(const QJsonObject &props)
{
    const QString name = props.value("node.name").toString();
    return props.value("media.role").toString() == "CorvellaRecord" ||
           name.startsWith("corvella-tap-") || name.startsWith("corvella-mute-") ||
           name == "corvella-output" || name == "corvella-input";
}

// Arguments: first tone file, second file or empty, seconds before the second, latency or empty.
// `${4:+...}` expands to nothing for an empty latency. Each sleep runs in the background under
// `wait`, because a shell holds a trap back until a foreground command ends, while `wait` is
// interrupted at once. The endless loop keeps the parent alive for its players.
constexpr const char *kRadioScript = R"(#!/bin/sh
trap 'kill $first $second 2>/dev/null; exit 0' TERM INT
pw-play ${4:+--latency=$4} -P '{ application.name = "Radio Stream 1" }' "$1" &
first=$!
if [ -n "$2" ]; then
    sleep "$3" &
    wait $!
    pw-play ${4:+--latency=$4} -P '{ application.name = "Radio Stream 2" }' "$2" &
    second=$!
fi
while true; do
    sleep 1 &
    wait $!
done
)";

QJsonObject propsOf(const QJsonValue &entry)
{
    // A missing level reads as an empty object, so dump entries without these properties simply
    // match no name.
    return entry.toObject().value("info").toObject().value("props").toObject();
}

} // namespace

void AudioSessionTest::SetUp()
{
    QString error;
    ASSERT_TRUE(m_session.start(&error)) << error.toStdString();
    m_hardware = std::make_shared<PipeWireAudioHardware>();
    ASSERT_TRUE(m_hardware->isConnected());
    m_workspace = sessionWorkspace(m_session);
}

void AudioSessionTest::installBackends()
{
    installSessionBackends(m_hardware, m_workspace);
    // Remembered so that TearDown removes the backends only for tests that installed them.
    m_backendsInstalled = true;
}

void AudioSessionTest::TearDown()
{
    // GoogleTest calls TearDown even after a fatal failure in SetUp, hence the guards on the
    // session and the hardware. The test's own streams must go before the check, or they would be
    // reported as left behind. The players still run during it, so a route left on their streams
    // can be seen.
    releaseTestObjects();
    if (m_session.isRunning()) {
        expectNothingLeftBehind();
        EXPECT_TRUE(m_session.isWirePlumberAlive());
    }
    if (m_backendsInstalled)
        removeSessionBackends();
    m_players.clear();
    if (m_hardware)
        m_hardware->shutdown();
    m_hardware.reset();
    m_workspace.reset();
    m_session.stop();
}

void AudioSessionTest::expectNothingLeftBehind()
{
    QString left;
    EXPECT_TRUE(eventually([&] {
        // Cleared on each attempt, so a node that has since disappeared neither fails the check
        // nor shows up in the message.
        left.clear();
        for (const QJsonValue &entry : m_session.dump()) {
            if (isOurs(propsOf(entry)))
                left = propsOf(entry).value("node.name").toString();
        }
        return left.isEmpty();
    })) << "a node of the recorder remained: "
        << left.toStdString();
    // Read once, after the wait for the nodes: any target.object entry still there fails,
    // whichever sink it names.
    for (const auto &[key, value] : m_session.defaultMetadata())
        EXPECT_NE(key.second, "target.object")
            << "stream " << key.first << " re-routed to " << value.toStdString();
}

TestProcess &AudioSessionTest::play(const QString &name, double frequency, double level)
{
    m_players.push_back(m_session.play(
        {.applicationName = name, .file = m_session.toneFile(frequency, level, 2, 60)}));
    EXPECT_TRUE(m_players.back()->started());
    // The reference survives later additions to m_players, since the vector moves only the owning
    // pointers. It ends when TearDown clears them.
    return *m_players.back();
}

qint64 AudioSessionTest::startRadio(double first, std::optional<double> second, int secondAfter,
                                    const QString &latency)
{
    const QString bin = m_session.workDir() + "/bin";
    QDir().mkpath(bin);
    QFile script(bin + "/corvella-radio");
    script.open(QIODevice::WriteOnly);
    script.write(kRadioScript);
    script.close();
    QDir().mkpath(m_session.dataHome() + "/applications");
    QFile entry(m_session.dataHome() + "/applications/corvella-radio.desktop");
    entry.open(QIODevice::WriteOnly);
    entry.write("[Desktop Entry]\nType=Application\nName=Radio\nExec=corvella-radio\n");
    entry.close();
    // Absent values are passed as empty strings to keep the script's positions: startRadio(440)
    // gives it a tone file, "", "0" and "".
    const QStringList args = {script.fileName(), m_session.toneFile(first, kToneLevel, 2, 60),
                              second ? m_session.toneFile(*second, kToneLevel, 2, 60) : "",
                              QString::number(secondAfter), latency};
    m_players.push_back(m_session.startProcess("sh", args));
    EXPECT_TRUE(m_session.waitForRunningStream("Radio Stream 1"));
    // This is the shell's pid; the pw-play processes are its children.
    return m_players.back()->pid();
}

bool AudioSessionTest::routedToOurSink() const
{
    // Looks at the metadata once, without waiting, so a route still being set up reads as false.
    for (const auto &[key, value] : m_session.defaultMetadata())
        if (key.second == "target.object" && value.contains("corvella-mute-"))
            return true;
    return false;
}

QString AudioSessionTest::nodeIDNamed(const QString &prefix) const
{
    // The first match in dump order wins when several nodes share the prefix.
    for (const QJsonValue &entry : m_session.dump()) {
        if (propsOf(entry).value("node.name").toString().startsWith(prefix))
            return QString::number(entry.toObject().value("id").toInt());
    }
    return {};
}

} // namespace corvella::e2e
