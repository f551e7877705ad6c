/*
 * Checks how a missing sink surfaces at two levels: from the output driver's own start, which
 * returns an error, and from a whole recording, whose start throws. Both tests first remove the
 * speakers and then expect the same message, with nothing left behind, neither a stream in the
 * graph nor a file on disk.
 */
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include "audio/AudioDrivers.h"
#include "engine/RecordingEngine.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "platform/pipewire/PipeWireInputDriver.h"
#include "platform/pipewire/PipeWireOutputDriver.h"
#include "support/LocalizedError.h"

#include "support/TestUtil.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::e2e;

// A start of the output reports success only once its stream plays on a sink. Here the session
// has no sink at all: the speakers are destroyed before anything starts.
namespace {

// Compared in full by both tests, so a change to the wording of the error has to be made here too.
const QString kNoOutput =
    "The audio output could not be connected: no usable output device is available.";

class OutputConnectionTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        installBackends();
    }

    void removeSpeakers()
    {
        const auto speakers = m_session.nodesWhere("node.name", PrivateAudioSession::kSpeakersName);
        ASSERT_EQ(speakers.size(), 1u);
        m_session.runTool("pw-cli",
                          {"destroy", QString::number(speakers.front().value("id").toInt())});
        // Waits for two views to agree: the session's node list and the hardware object's own
        // default sink, which may learn of the removal later. Starting before the second is empty
        // could still aim at the destroyed speakers.
        ASSERT_TRUE(eventually([&] {
            return m_session.nodesWhere("media.class", "Audio/Sink").empty() &&
                   m_hardware->defaultSinkName().isEmpty();
        }));
    }
};

} // namespace

TEST_F(OutputConnectionTest, AStartWithNoSinkFailsClearlyAndLeavesNoStream)
{
    removeSpeakers();
    PipeWireOutputDriver driver(m_hardware);
    // Atomic because the render callback may run on an audio thread; it must still be zero after
    // the failed start.
    std::atomic<int> rendered{0};
    QElapsedTimer waited;
    waited.start();
    const auto error = driver.start(
        *AudioFormat::standard(48000, 2),
        [&](float *const *, uint32_t, std::optional<int64_t>) { ++rendered; }, [] {});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription(), kNoOutput);
    // In milliseconds: the failure has to come within ten seconds, not just eventually.
    EXPECT_LT(waited.elapsed(), 10000);
    EXPECT_EQ(rendered.load(), 0);
    EXPECT_TRUE(m_session.nodesWhere("node.name", "corvella-output").empty());
}

TEST_F(OutputConnectionTest, ARecordingWithNoSinkFailsToStartWithThatErrorAndKeepsNoFile)
{
    removeSpeakers();
    RecordingEngine::Configuration configuration;
    // The microphone is not touched by removeSpeakers, so the source is there and only the output
    // is missing.
    configuration.sources = {
        RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone")};
    configuration.format = RecordingFormat::wav;
    configuration.fileURL = QUrl::fromLocalFile(m_session.workDir() + "/Recording.wav");
    LinuxWorkspace::Paths paths;
    paths.dataDirs = {m_session.dataHome()};
    auto engine = RecordingEngine::create(
        configuration, {nullptr, m_hardware, std::make_shared<LinuxWorkspace>(paths)});
    // Kept beyond the catch block, so that a start that wrongly succeeds fails the assertion below
    // and a failure can be compared by its text.
    std::exception_ptr failure;
    try {
        test::waitFor(engine->start(), std::chrono::seconds(30));
    } catch (...) {
        failure = std::current_exception();
    }
    ASSERT_TRUE(failure) << "the recording started without an output";
    EXPECT_EQ(describe(failure), kNoOutput);
    EXPECT_FALSE(QFile::exists(configuration.fileURL.toLocalFile()));
    engine.reset();
}
