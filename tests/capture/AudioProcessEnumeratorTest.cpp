/*
 * Checks which processes are offered for recording, under which name and in which order. The
 * enumerator joins two sources: the audio process objects of the hardware, which tell who is
 * playing, and the workspace, which knows the applications, the process names and which process is
 * responsible for another. Several tests start from the same Machine and change at most one thing
 * in it, so its contents decide their expected lists; the others set up a small workspace of their
 * own.
 */
#include "capture/AudioProcessEnumerator.h"
#include "platform/simulated/SimulatedAudioHardware.h"
#include "platform/simulated/SimulatedWorkspace.h"

#include <gtest/gtest.h>

using namespace corvella;
using AudioProcessEnumerator::ProcessInfo;
using Op = SimulatedAudioHardware::Operation;

namespace {

constexpr int32_t kOwnPid = 1000;

// A null bundle or name becomes an absent value, not an empty string. Passing false for regular
// makes a background application, which is listed only while it plays.
RunningApplication app(int32_t pid, const char *bundle, const char *name, bool regular = true)
{
    return RunningApplication{pid, bundle ? std::optional<QString>(bundle) : std::nullopt,
                              name ? std::optional<QString>(name) : std::nullopt, regular};
}

// Folds an entry into its name and playing state, such as "Browser+" or "zoom-", so that one
// comparison covers names, states and order.
QStringList names(const std::vector<ProcessInfo> &list)
{
    QStringList result;
    for (const auto &p : list)
        result << p.name + (p.isPlayingAudio ? "+" : "-");
    return result;
}

// A desktop with this application and its helper, a windowed application, a background one,
// a browser whose sound comes from a helper process, and stray audio processes.
struct Machine {
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace{kOwnPid};

    Machine()
    {
        workspace.addApplication(app(kOwnPid, "app.corvella.CorvellaRecord", "CorvellaRecord"));
        workspace.addApplication(app(200, "org.example.Zoom", "zoom"));
        workspace.addApplication(app(300, "org.example.Daemon", "Daemon", false));
        workspace.addApplication(app(400, "org.example.Browser", "Browser"));
        workspace.addApplication(app(450, "org.example.Nameless", nullptr));
        // PID 0 must stay out of the list although the application is a regular one.
        workspace.addApplication(app(0, "org.example.Zero", "Zero"));
        // 401 plays for the browser and 1001 for this application. No application has PID 650, so
        // 600 and 601 cannot be credited to one and remain two entries under their own names.
        workspace.setResponsible(401, 400);
        workspace.setResponsible(1001, kOwnPid);
        workspace.setResponsible(600, 650);
        workspace.setResponsible(601, 650);
        workspace.setProcessName(513, "mpv");
        workspace.setProcessName(600, "worker-a");
        workspace.setProcessName(601, "worker-b");

        // Keep this order: tests pick objects by position, 401 at index 2 and 300 at index 3.
        hardware.addProcess(kOwnPid, true);
        hardware.addProcess(1001, true);
        hardware.addProcess(401, true);
        hardware.addProcess(300, false);
        hardware.addProcess(512, true);
        hardware.addProcess(513, true);
        hardware.addProcess(600, true);
        hardware.addProcess(601, true);
        hardware.addProcess(450, true);
    }
};

} // namespace

TEST(AudioProcessEnumerator, ListsWhatCanBeRecordedAndCreditsHelpersToTheirApplication)
{
    Machine m;
    const auto list = AudioProcessEnumerator::audioProcesses(m.hardware, m.workspace);
    // 200 has no audio process, so it is listed as silent and comes last; 300 is silent and in the
    // background, so it is missing.
    EXPECT_EQ(names(list), (QStringList{"Browser+", "mpv+", "PID 450+", "PID 512+", "worker-a+",
                                        "worker-b+", "zoom-"}));
    EXPECT_EQ(list[0], (ProcessInfo{400, QString("org.example.Browser"), "Browser", true}));
    // 512 belongs to no application and has no process name, which leaves no bundle and only the
    // PID to name it by.
    EXPECT_EQ(list[3], (ProcessInfo{512, std::nullopt, "PID 512", true}));
    for (const auto &p : list) {
        EXPECT_NE(p.pid, kOwnPid);
        EXPECT_NE(p.pid, 1001);
        EXPECT_NE(p.pid, 401) << "the helper is credited to the browser, not listed itself";
    }
}

TEST(AudioProcessEnumerator, ListsABackgroundApplicationOnlyWhileItPlays)
{
    Machine m;
    auto pids = [&] {
        std::vector<int32_t> result;
        for (const auto &p : AudioProcessEnumerator::audioProcesses(m.hardware, m.workspace))
            result.push_back(p.pid);
        return result;
    };
    const auto before = pids();
    EXPECT_EQ(std::count(before.begin(), before.end(), 300), 0);

    const auto daemonObject = m.hardware.processObjects()[3];
    // Only the running flag changes, so the daemon's entry can come from nothing else.
    m.hardware.setProcessRunningOutput(daemonObject, true);
    const auto list = AudioProcessEnumerator::audioProcesses(m.hardware, m.workspace);
    auto daemon = std::find_if(list.begin(), list.end(), [](auto &p) { return p.pid == 300; });
    ASSERT_NE(daemon, list.end());
    EXPECT_TRUE(daemon->isPlayingAudio);
    EXPECT_EQ(daemon->bundleID, QString("org.example.Daemon"));
}

TEST(AudioProcessEnumerator, SkipsProcessObjectsWhosePropertiesCannotBeRead)
{
    Machine m;
    const auto browserHelper = m.hardware.processObjects()[2];
    // The helper is what made the browser count as playing. With its object skipped, the browser
    // is still listed as a regular application, but silent, and so it moves behind "mpv+".
    m.hardware.injectFailure(Op::getPropertyData, -1, kAudioProcessPropertyIsRunningOutput,
                             browserHelper);
    const auto list = AudioProcessEnumerator::audioProcesses(m.hardware, m.workspace);
    EXPECT_EQ(names(list).first(), "mpv+");
    EXPECT_TRUE(names(list).contains("Browser-"));
}

TEST(AudioProcessEnumerator, ListsOnlyRegularApplicationsWhenTheProcessListIsUnreadable)
{
    Machine m;
    m.hardware.injectFailure(Op::getPropertyDataSize, -1, kAudioHardwarePropertyProcessObjectList);
    const auto list = AudioProcessEnumerator::audioProcesses(m.hardware, m.workspace);
    // 450 is a regular application too, but it has no name. Without an audio process it is left
    // out and not shown as "PID 450".
    EXPECT_EQ(names(list), (QStringList{"Browser-", "zoom-"}));
}

TEST(AudioProcessEnumerator, SortsPlayingFirstThenByNameIgnoringCase)
{
    SimulatedAudioHardware hardware;
    SimulatedWorkspace workspace(kOwnPid);
    // A byte compare would put every capital first: "Beta" < "alpha", "Charlie" < "bravo".
    workspace.addApplication(app(10, "z", "zoom"));
    workspace.addApplication(app(11, "b", "Beta"));
    workspace.addApplication(app(12, "a", "alpha"));
    workspace.addApplication(app(13, "c", "Charlie"));
    workspace.addApplication(app(14, "d", "bravo"));
    // Only Beta and alpha play, so both come before "bravo", and each group is sorted by itself.
    hardware.addProcess(11, true);
    hardware.addProcess(12, true);
    const auto list = AudioProcessEnumerator::audioProcesses(hardware, workspace);
    EXPECT_EQ(names(list), (QStringList{"alpha+", "Beta+", "bravo-", "Charlie-", "zoom-"}));
}

TEST(AudioProcessEnumerator, NamesAProcessByItsBytesOrByItsPid)
{
    SimulatedWorkspace workspace;
    workspace.setProcessName(7, "caf\xc3\xa9");
    // The byte 0xff never occurs in UTF-8; it turns into U+FFFD while the rest of the name is
    // kept.
    workspace.setProcessName(8, "bad\xff");
    EXPECT_EQ(AudioProcessEnumerator::processName(workspace, 7), QString::fromUtf8("café"));
    EXPECT_EQ(AudioProcessEnumerator::processName(workspace, 8), QString::fromUtf8("bad\uFFFD"));
    EXPECT_EQ(AudioProcessEnumerator::processName(workspace, 512), "PID 512");
}

TEST(AudioProcessEnumerator, TakesAProcessAsItsOwnResponsibleWhenThereIsNone)
{
    SimulatedWorkspace workspace;
    // A responsible PID of 0 counts as none, so 5 answers for itself. 2 is passed on for 6
    // although no application has that PID.
    workspace.setResponsible(5, 0);
    workspace.setResponsible(6, 2);
    EXPECT_EQ(AudioProcessEnumerator::responsiblePID(workspace, 5), 5);
    EXPECT_EQ(AudioProcessEnumerator::responsiblePID(workspace, 6), 2);
}
