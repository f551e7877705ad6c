#pragma once

#include "capture/AudioHardware.h"
#include "capture/Workspace.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace corvella {

// Which applications can be recorded and which of them make sound now: the desktop's running
// applications joined with the hardware's audio processes, auxiliary processes credited to the
// application responsible for them. Stateless; any thread.
namespace AudioProcessEnumerator {

struct RunningAppInfo {
    int32_t pid = 0;
    std::optional<QString> bundleID;
    QString name;
    bool isRegular = false;
};

struct ProcessInfo {
    int32_t pid = 0;
    // Empty for processes that are not a listed application.
    std::optional<QString> bundleID;
    QString name;
    bool isPlayingAudio = false;

    bool operator==(const ProcessInfo &) const = default;
};

// The recordable processes, playing ones first, each group by name; never fails.
std::vector<ProcessInfo> audioProcesses(AudioHardware &hardware, const Workspace &workspace);
// The same on the process-wide hardware and workspace.
std::vector<ProcessInfo> audioProcesses();

// The pids of the audio processes that are running output now; empty when unreadable.
std::set<int32_t> playingAudioPIDs(AudioHardware &hardware);

// The process responsible for `pid`, or `pid` itself when there is none.
int32_t responsiblePID(const Workspace &workspace, int32_t pid);
int32_t responsiblePID(int32_t pid);

// The process's name, or "PID " and the pid when it has none.
QString processName(const Workspace &workspace, int32_t pid);
QString processName(int32_t pid);

} // namespace AudioProcessEnumerator

} // namespace corvella
