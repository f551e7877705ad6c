#pragma once

#include "capture/SystemAudioTapProbe.h"
#include "support/Settings.h"
#include "support/Task.h"

#include <QObject>

#include <memory>

namespace corvella {

// Whether this application may record what other applications play, found out by probing and
// published for the onboarding. The status is never stored; the settings only remember that a
// probe was made. Main thread.
class SystemAudioPermission : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)

public:
    enum class Status { unknown, requesting, granted, denied };
    Q_ENUM(Status)

    SystemAudioPermission(std::shared_ptr<SystemAudioTapProbe> probe, Settings &defaults,
                          QObject *parent = nullptr);

    Status status() const { return m_status; }

    // Shows `requesting`, probes, then publishes the outcome and remembers the attempt.
    Task<void> request();
    // Probes and publishes the outcome without passing through `requesting`.
    Task<void> refresh();

signals:
    // Emitted on every assignment, also when the value stays the same.
    void statusChanged();

private:
    void setStatus(Status status);
    Task<void> probeAndPublish();

    Status m_status = Status::unknown;
    std::shared_ptr<SystemAudioTapProbe> m_probe;
    Settings &m_defaults;
};

} // namespace corvella
