#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"

#include "capture/AudioInputDeviceEnumerator.h"
#include "engine/RecordingEngine.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"

#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace corvella;
using namespace corvella::e2e;

// The audio service dies under a recording and comes back.
namespace {

constexpr double kToneA = 440;
constexpr double kToneB = 660;

class DaemonRestartTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        installBackends();
    }

    void releaseTestObjects() override { m_engine.reset(); }

    void begin(const QList<RecordingSource> &sources, const QString &name)
    {
        RecordingEngine::Configuration configuration;
        configuration.sources = sources;
        configuration.format = RecordingFormat::wav;
        configuration.fileURL = QUrl::fromLocalFile(m_session.workDir() + "/" + name + ".wav");
        m_engine = RecordingEngine::create(configuration, {nullptr, m_hardware, m_workspace});
        m_engine->setErrorHandler([this](const QString &message) {
            std::lock_guard guard(m_errorLock);
            m_errors << message;
        });
        test::waitFor(m_engine->start(), std::chrono::seconds(30));
    }

    QString finish()
    {
        const QUrl url = test::waitFor(m_engine->stop(), std::chrono::seconds(30));
        return url.toLocalFile();
    }

    QStringList errors()
    {
        std::lock_guard guard(m_errorLock);
        return m_errors;
    }

    std::shared_ptr<RecordingEngine> m_engine;
    std::mutex m_errorLock;
    QStringList m_errors;
};

} // namespace

TEST_F(DaemonRestartTest, ARecordingTheServiceDiesUnderEndsClearlyWithItsFileCompleteToTheFault)
{
    play("Tone A", kToneA);
    begin({RecordingSource::systemAudio()}, "before-the-fault");
    test::spinFor(std::chrono::milliseconds(2500));
    const uint64_t mixedBeforeFault = m_engine->mixedBufferCount();
    m_session.killDaemons();
    QString error;
    ASSERT_TRUE(m_session.restartDaemons(&error)) << error.toStdString();

    // The recording cannot go on without its output: it says so, and what it had is kept.
    EXPECT_TRUE(eventually([&] { return !errors().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(errors().join(' ').contains("audio service")) << errors().join("; ").toStdString();
    const auto file = decodeAudioFile(finish());
    ASSERT_TRUE(file);
    const double faultAt = double(mixedBeforeFault * RecordingEngine::kMixTapFrames) / 48000;
    EXPECT_GE(file->seconds(), faultAt - 0.1);
    // The tone is there up to the fault (its exact level is for other tests).
    EXPECT_GT(toneAmplitude(file->channels[0], file->sampleRate, kToneA, 24000,
                            size_t((faultAt - 0.6) * file->sampleRate)),
              kToneLevel / 2);
    m_engine.reset();

    // The lists come back by themselves and a new recording works.
    ASSERT_TRUE(eventually([&] {
        return m_hardware->isConnected() &&
               AudioInputDeviceEnumerator::inputDevices(*m_hardware).size() == 1;
    }));
    m_players.clear();
    play("Tone B", kToneB);
    begin({RecordingSource::systemAudio()}, "after-the-restart");
    test::spinFor(std::chrono::milliseconds(2000));
    const auto second = decodeAudioFile(finish());
    ASSERT_TRUE(second);
    EXPECT_GT(toneAmplitude(second->channels[0], second->sampleRate, kToneB, 24000),
              kToneLevel / 2);
}
