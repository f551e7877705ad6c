/*
 * Holds the process-wide audio hardware and workspace behind one lock, and supplies placeholders
 * for them. A getter creates its placeholder on first use if nothing has been installed, so
 * callers get an object and not a null pointer. The setters replace the shared pointer only:
 * whoever fetched the earlier backend goes on using it, so real backends should be installed
 * before the code that depends on them asks.
 */
#include "capture/AudioHardware.h"
#include "capture/Workspace.h"

#include <QCoreApplication>

#include <mutex>

namespace corvella {

namespace {

// What the program sees before a real backend is installed: a machine without audio objects.
class NoAudioHardware final : public AudioHardware {
public:
    OSStatus getPropertyDataSize(AudioObjectID, const AudioObjectPropertyAddress &, uint32_t,
                                 const void *, uint32_t &) override
    {
        // This status, rather than a general failure, is the one that CoreAudioError words as a
        // message telling the user to start the audio service.
        return kAudioHardwareNotRunningError;
    }
    OSStatus getPropertyData(AudioObjectID, const AudioObjectPropertyAddress &, uint32_t,
                             const void *, uint32_t &, void *) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus getStringPropertyData(AudioObjectID, const AudioObjectPropertyAddress &,
                                   std::optional<QString> &) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus setPropertyData(AudioObjectID, const AudioObjectPropertyAddress &,
                             const TapDescription &) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus addPropertyListener(AudioObjectID, const AudioObjectPropertyAddress &,
                                 std::shared_ptr<SerialQueue>, PropertyListener,
                                 PropertyListenerRegistration &) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus removePropertyListener(AudioObjectID, const AudioObjectPropertyAddress &,
                                    const std::shared_ptr<SerialQueue> &,
                                    PropertyListenerRegistration) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus createProcessTap(const TapDescription &, AudioObjectID &) override
    {
        return kAudioHardwareNotRunningError;
    }
    // Nothing can be created on this hardware, so whatever ID is passed here names no existing
    // object. The device and IO calls below answer in the same way.
    OSStatus destroyProcessTap(AudioObjectID) override { return kAudioHardwareBadObjectError; }
    OSStatus createAggregateDevice(const AggregateDeviceDescription &, AudioObjectID &) override
    {
        return kAudioHardwareNotRunningError;
    }
    OSStatus destroyAggregateDevice(AudioObjectID) override { return kAudioHardwareBadObjectError; }
    OSStatus createIOProc(AudioObjectID, std::shared_ptr<SerialQueue>, IOProcCallback,
                          IOProcID &) override
    {
        return kAudioHardwareBadObjectError;
    }
    OSStatus deviceStart(AudioObjectID, IOProcID) override { return kAudioHardwareBadObjectError; }
    OSStatus deviceStop(AudioObjectID, IOProcID) override { return kAudioHardwareBadObjectError; }
    OSStatus destroyIOProc(AudioObjectID, IOProcID) override
    {
        return kAudioHardwareBadObjectError;
    }
    bool supportsBundleIDTaps() const override { return false; }
};

// A desktop with no applications that can open nothing.
class EmptyWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    QImage applicationIcon(int32_t) const override { return {}; }
    bool openUrl(const QUrl &) override { return false; }
    bool revealFiles(const QList<QUrl> &) override { return false; }
    void activateThisApplication() override {}
    // Below 1, which AudioProcessEnumerator reads as having no responsible process, so a pid
    // stands for itself.
    int32_t responsiblePID(int32_t) const override { return -1; }
    // An empty name makes AudioProcessEnumerator fall back to "PID " and the number.
    QByteArray processName(int32_t) const override { return {}; }
    int32_t currentProcessID() const override
    {
        // The real pid even in this placeholder, because the process listing compares against it
        // to leave this program out.
        return int32_t(QCoreApplication::applicationPid());
    }
};

// Guards both pointers below. It is not recursive, so nothing that runs while it is held may call
// the getters or setters here.
std::mutex g_lock;
std::shared_ptr<AudioHardware> g_hardware;
std::shared_ptr<Workspace> g_workspace;

} // namespace

std::shared_ptr<AudioHardware> defaultAudioHardware()
{
    std::lock_guard guard(g_lock);
    // Checked and filled under the lock, so that threads asking at the same time share a single
    // placeholder.
    if (!g_hardware)
        g_hardware = std::make_shared<NoAudioHardware>();
    // The caller gets its own reference, which keeps this backend alive even if another is
    // installed in the meantime.
    return g_hardware;
}

void setDefaultAudioHardware(std::shared_ptr<AudioHardware> hardware)
{
    std::lock_guard guard(g_lock);
    // If this was the last reference to the previous backend, its destructor runs here with the
    // lock held and must not call back into these functions. Setting null brings the placeholder
    // back at the next request.
    g_hardware = std::move(hardware);
}

std::shared_ptr<Workspace> defaultWorkspace()
{
    std::lock_guard guard(g_lock);
    // Works as for the hardware; the two are independent, so one may be real while the other is
    // still a placeholder.
    if (!g_workspace)
        g_workspace = std::make_shared<EmptyWorkspace>();
    return g_workspace;
}

void setDefaultWorkspace(std::shared_ptr<Workspace> workspace)
{
    std::lock_guard guard(g_lock);
    // The previous workspace may likewise be destroyed here, under the lock.
    g_workspace = std::move(workspace);
}

} // namespace corvella
