/*
 * Runs the probe in the background and turns its return or exception into granted or denied.
 * request and refresh share probeAndPublish and differ in the status set beforehand.
 */
#include "capture/SystemAudioPermission.h"

#include <QPointer>

namespace corvella {

SystemAudioPermission::SystemAudioPermission(std::shared_ptr<SystemAudioTapProbe> probe,
                                             Settings &defaults, QObject *parent)
    : QObject(parent), m_probe(std::move(probe)), m_defaults(defaults)
{
}

void SystemAudioPermission::setStatus(Status status)
{
    m_status = status;
    emit statusChanged();
}

Task<void> SystemAudioPermission::request()
{
    setStatus(Status::requesting);
    co_await probeAndPublish();
}

Task<void> SystemAudioPermission::refresh()
{
    co_await probeAndPublish();
}

Task<void> SystemAudioPermission::probeAndPublish()
{
    // This object may be destroyed while the coroutine is suspended: the guarded pointer reveals
    // that on resuming, and the job holds the probe itself instead of reaching it through `this`.
    QPointer<SystemAudioPermission> self(this);
    std::shared_ptr<SystemAudioTapProbe> probe = m_probe;
    auto job = [probe] {
        try {
            probe->probe();
            return true;
        } catch (...) {
            return false;
        }
    };
    const bool granted = co_await runInBackground(std::move(job));
    if (!self)
        co_return;
    setStatus(granted ? Status::granted : Status::denied);
    m_defaults.setSystemAudioPermissionAttempted(true);
}

} // namespace corvella
