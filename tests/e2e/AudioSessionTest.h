#pragma once

#include "PrivateAudioSession.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvella {
class PipeWireAudioHardware;
class LinuxWorkspace;
} // namespace corvella

namespace corvella::e2e {

// What every end-to-end test of the audio path sets up: a private session of its own, the
// PipeWire backend connected to it, a workspace that reads the session's desktop entries, and
// test applications that play until the test ends. Tear-down lets the test's own objects go
// first (releaseTestObjects), then checks that nothing of the recorder stayed in the graph - no
// stream or sink of ours, no stream routed elsewhere - and that WirePlumber lived through it.
class AudioSessionTest : public ::testing::Test {
protected:
    static constexpr double kToneLevel = 0.3;

    void SetUp() override;
    void TearDown() override;

    // The objects of the test that hold streams (an engine, captures), let go before the checks.
    virtual void releaseTestObjects() {}
    // Makes the engine's drivers, and the process-wide hardware and workspace, this session's.
    void installBackends();

    void expectNothingLeftBehind();
    // A test application playing a steady tone until the test ends.
    TestProcess &play(const QString &name, double frequency, double level = kToneLevel);
    // Starts "Radio", an application with a desktop entry whose sound comes from child
    // processes: a player of `first` at once and, when given, one of `second` `secondAfter`
    // seconds later ("Radio Stream 1" and "2"). Waits until the first plays; the parent's pid.
    // Stopping the parent stops its players; started again, it is the same application. The
    // players ask for `latency` (pw-play's --latency) when given.
    qint64 startRadio(double first, std::optional<double> second = {}, int secondAfter = 0,
                      const QString &latency = {});
    // Whether the default metadata routes a stream to one of our private sinks.
    bool routedToOurSink() const;
    // The graph id of a node whose name starts with `prefix`; empty when there is none.
    QString nodeIDNamed(const QString &prefix) const;

    PrivateAudioSession m_session;
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    std::shared_ptr<LinuxWorkspace> m_workspace;
    std::vector<std::unique_ptr<TestProcess>> m_players;

private:
    bool m_backendsInstalled = false;
};

} // namespace corvella::e2e
