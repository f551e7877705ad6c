/*
 * Exercises the PipeWire hardware, its drivers, the microphone permission and a whole recording
 * engine while no daemon can be reached. The fixture redirects the environment to an empty folder,
 * constructs one shared hardware object there, and puts the environment back after dropping its
 * own reference. The tests expect lists to come back empty, calls that would create something to
 * return a non-zero status, and failures to reach the user as words about the service.
 */
#include "audio/AudioFormat.h"
#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/PropertyReaders.h"
#include "engine/RecordingEngine.h"
#include "engine/RecordingSource.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireMicrophonePermission.h"
#include "platform/pipewire/PipeWireOutputDriver.h"
#include "platform/simulated/SimulatedWorkspace.h"

#include "support/SerialQueue.h"
#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

// Points PipeWire clients at an empty runtime folder, where no daemon listens.
class PipeWireWithoutDaemon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_empty.isValid());
        // All three variables are cleared, because a PIPEWIRE_REMOTE or PIPEWIRE_RUNTIME_DIR left
        // over from the session could lead the client to a real daemon in spite of the new
        // XDG_RUNTIME_DIR.
        for (const char *name : {"XDG_RUNTIME_DIR", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR"}) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                           ? std::optional(qgetenv(name))
                                           : std::nullopt);
            qunsetenv(name);
        }
        qputenv("XDG_RUNTIME_DIR", m_empty.path().toUtf8());
        QElapsedTimer timer;
        timer.start();
        m_hardware = std::make_shared<PipeWireAudioHardware>();
        m_constructionMs = timer.elapsed();
    }

    void TearDown() override
    {
        // The fixture's hardware reference goes first, while the environment still names the empty
        // folder.
        m_hardware.reset();
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    QTemporaryDir m_empty;
    // A variable that was not set is kept as nullopt, apart from one set to an empty value, since
    // qgetenv gives an empty array for both and TearDown has to unset the one and restore the
    // other.
    std::vector<std::pair<const char *, std::optional<QByteArray>>> m_saved;
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    qint64 m_constructionMs = 0;
};

} // namespace

TEST_F(PipeWireWithoutDaemon, ConnectsAtOnceAndListsNothing)
{
    // The bound is loose enough for a slow machine, and fails when construction spends seconds
    // waiting for the absent daemon.
    EXPECT_LT(m_constructionMs, 5000);
    EXPECT_FALSE(m_hardware->isConnected());
    EXPECT_TRUE(AudioInputDeviceEnumerator::inputDevices(*m_hardware).empty());
    EXPECT_TRUE(readArrayProperty(*m_hardware, kAudioHardwarePropertyProcessObjectList,
                                  kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject)
                    .empty());
    // Looking up a single process throws, unlike the list reads above, which come back empty.
    EXPECT_THROW(processObjectID(*m_hardware, 4242), CoreAudioError);
}

TEST_F(PipeWireWithoutDaemon, RefusesTapsListenersAndDevices)
{
    AudioObjectID tap = 0;
    EXPECT_NE(m_hardware->createProcessTap(TapDescription::stereoGlobalTapExcluding({}), tap), 0);
    // A refused call must leave the caller's ID at 0, so that nobody later destroys a tap that was
    // never made.
    EXPECT_EQ(tap, 0u);
    PropertyListenerRegistration registration = 0;
    EXPECT_NE(m_hardware->addPropertyListener(
                  kAudioObjectSystemObject, {kAudioHardwarePropertyProcessObjectList},
                  std::make_shared<SerialQueue>("test.listener"), [] {}, registration),
              0);
    AudioObjectID aggregate = 0;
    EXPECT_NE(m_hardware->createAggregateDevice({}, aggregate), 0);
    // Starts at 0, the success value, so the check below proves that make wrote a failure status
    // as well as returning null.
    int32_t status = 0;
    EXPECT_EQ(PipeWireInputDriver::make(m_hardware, 2, status), nullptr);
    EXPECT_NE(status, 0);
    // A repeated shutdown must be harmless, also when there never was a connection; TearDown
    // releases the object after that.
    m_hardware->shutdown();
    m_hardware->shutdown();
}

TEST_F(PipeWireWithoutDaemon, FailsToStartOutputWithAMessageAndDeniesTheMicrophone)
{
    PipeWireOutputDriver driver(m_hardware);
    const auto error = driver.start(
        *AudioFormat::standard(48000, 2), [](float *const *, uint32_t, std::optional<int64_t>) {},
        [] {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), "The PipeWire audio service is not running.");
    // Stopping must be tolerated after a start that failed.
    driver.stop();

    PipeWireMicrophonePermission permission(m_hardware);
    EXPECT_FALSE(test::waitFor(permission.request()));
}

// What a user reads when they press Record without the service: the engine's own error names
// the service, not a status number.
TEST_F(PipeWireWithoutDaemon, ARecordingThatCannotStartSaysTheServiceIsNotRunning)
{
    QTemporaryDir folder;
    RecordingEngine::Configuration configuration;
    configuration.sources = {RecordingSource::systemAudio(),
                             RecordingSource::microphone("alsa_input.usb", "Desk Microphone")};
    configuration.format = RecordingFormat::wav;
    configuration.fileURL = QUrl::fromLocalFile(folder.filePath("Recording.wav"));
    auto engine = RecordingEngine::create(configuration,
                                          {std::make_shared<PipeWireOutputDriver>(m_hardware),
                                           m_hardware, std::make_shared<SimulatedWorkspace>()});
    QString message;
    try {
        // start() is expected to throw. If it returned normally, the message would stay empty and
        // the first check below would fail.
        test::waitFor(engine->start(), std::chrono::seconds(30));
    } catch (...) {
        message = describe(std::current_exception());
    }
    EXPECT_TRUE(message.contains("The audio service is not running")) << message.toStdString();
    // Neither a bare status number nor talk of a denied permission would tell the user the real
    // cause.
    EXPECT_FALSE(message.contains("1937010544")) << message.toStdString();
    EXPECT_FALSE(message.contains("denied")) << message.toStdString();
}
