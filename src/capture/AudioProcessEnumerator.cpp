/*
 * Joins two views of the machine: the pids that the hardware reports as running output, and the
 * applications the workspace reports as running. A playing helper process is credited to the
 * process responsible for it, so that the application is marked as playing. Playing pids that no
 * listed application accounts for are added afterwards under their own process names. The joined
 * list is then sorted with playing entries first.
 */
#include "capture/AudioProcessEnumerator.h"

#include "capture/LocaleNameOrder.h"
#include "capture/PropertyReaders.h"

#include <algorithm>

namespace corvella::AudioProcessEnumerator {

std::set<int32_t> playingAudioPIDs(AudioHardware &hardware)
{
    std::set<int32_t> pids;
    std::vector<AudioObjectID> objects;
    try {
        objects = readArrayProperty(hardware, kAudioHardwarePropertyProcessObjectList,
                                    kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject);
    } catch (const CoreAudioError &) {
        return pids;
    }
    for (AudioObjectID object : objects) {
        try {
            // The fallback of -1 falls under the test below, so an object without a usable pid is
            // skipped; one that fails to read is skipped by the catch.
            const auto pid = readScalarProperty<int32_t>(
                hardware, kAudioProcessPropertyPID, kAudioObjectPropertyScopeGlobal, object, -1);
            if (pid < 1)
                continue;
            const auto running =
                readScalarProperty<uint32_t>(hardware, kAudioProcessPropertyIsRunningOutput,
                                             kAudioObjectPropertyScopeGlobal, object, 0);
            if (running == 0)
                continue;
            pids.insert(pid);
        } catch (const CoreAudioError &) {
            continue;
        }
    }
    return pids;
}

int32_t responsiblePID(const Workspace &workspace, int32_t pid)
{
    const int32_t responsible = workspace.responsiblePID(pid);
    // Any value below 1 means that no responsible process is known, and the process then answers
    // for itself.
    return responsible < 1 ? pid : responsible;
}

int32_t responsiblePID(int32_t pid)
{
    return responsiblePID(*defaultWorkspace(), pid);
}

QString processName(const Workspace &workspace, int32_t pid)
{
    QByteArray name = workspace.processName(pid);
    // The system call fills at most a 1024-byte buffer.
    if (name.size() > 1024)
        name.truncate(1024);
    if (name.isEmpty())
        return QStringLiteral("PID ") + QString::number(pid);
    return QString::fromUtf8(name);
}

QString processName(int32_t pid)
{
    return processName(*defaultWorkspace(), pid);
}

std::vector<ProcessInfo> audioProcesses(AudioHardware &hardware, const Workspace &workspace)
{
    const std::set<int32_t> playingPIDs = playingAudioPIDs(hardware);

    std::vector<RunningAppInfo> apps;
    for (const auto &app : workspace.runningApplications()) {
        if (!app.localizedName)
            continue;
        apps.push_back(
            RunningAppInfo{app.pid, app.bundleIdentifier, *app.localizedName, app.isRegular});
    }

    const int32_t ownPID = workspace.currentProcessID();

    // Holds the playing pids together with those responsible for them. If helper 210 plays and 200
    // is responsible for it, the set is {200, 210}, and application 200 counts as playing though
    // it makes no sound itself.
    std::set<int32_t> playingSet = playingPIDs;
    for (int32_t pid : playingPIDs)
        playingSet.insert(responsiblePID(workspace, pid));

    std::vector<ProcessInfo> result;
    std::set<int32_t> listed;
    for (const auto &app : apps) {
        if (app.pid == ownPID || app.pid < 1)
            continue;
        // An application that is not regular gets in only while it plays; a regular one is listed
        // either way.
        if (playingSet.contains(app.pid)) {
            result.push_back(ProcessInfo{app.pid, app.bundleID, app.name, true});
        } else if (app.isRegular) {
            result.push_back(ProcessInfo{app.pid, app.bundleID, app.name, false});
        } else {
            continue;
        }
        listed.insert(app.pid);
    }

    // Second pass, for playing pids that the applications did not cover. Helper 210 is dropped
    // here when 200 is listed; otherwise it gets an entry of its own, without a bundle ID.
    for (int32_t pid : playingPIDs) {
        if (listed.contains(pid))
            continue;
        const int32_t responsible = responsiblePID(workspace, pid);
        // This program's helpers are left out along with the program itself.
        if (pid == ownPID || responsible == ownPID)
            continue;
        if (listed.contains(responsible))
            continue;
        result.push_back(ProcessInfo{pid, std::nullopt, processName(workspace, pid), true});
    }

    // Sorting positions rather than the entries themselves keeps the optional strings out of
    // the sort's moves.
    std::vector<size_t> positions(result.size());
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = i;
    const LocaleNameOrder order;
    std::stable_sort(positions.begin(), positions.end(), [&](size_t i, size_t j) {
        const ProcessInfo &a = result[i];
        const ProcessInfo &b = result[j];
        if (a.isPlayingAudio != b.isPlayingAudio)
            return a.isPlayingAudio;
        return order.less(a.name, b.name);
    });
    std::vector<ProcessInfo> sorted;
    sorted.reserve(result.size());
    // Each position occurs once, so no entry is moved from twice.
    for (size_t i : positions)
        sorted.push_back(std::move(result[i]));
    return sorted;
}

std::vector<ProcessInfo> audioProcesses()
{
    return audioProcesses(*defaultAudioHardware(), *defaultWorkspace());
}

} // namespace corvella::AudioProcessEnumerator
