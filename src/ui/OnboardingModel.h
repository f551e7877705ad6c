#pragma once

#include "capture/SystemAudioPermission.h"
#include "support/Task.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace corvella {

class Settings;
class SystemAudioTapProbe;

// The welcome tour's state: the step shown, the navigation rules, the permission step with its
// watch, and the completion that is remembered however the window closes. Each window makes a
// fresh one, starting at the first step with the permission unknown. Main thread.
class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int stepCount READ stepCount CONSTANT)
    Q_PROPERTY(corvella::SystemAudioPermission *permission READ permission CONSTANT)
    Q_PROPERTY(QString permissionStatus READ permissionStatus NOTIFY permissionStatusChanged)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY stepChanged)
    Q_PROPERTY(bool forwardEnabled READ forwardEnabled NOTIFY stepChanged)
    Q_PROPERTY(QString forwardTitle READ forwardTitle NOTIFY navigationChanged)
    Q_PROPERTY(QString dotsAccessibleText READ dotsAccessibleText NOTIFY stepChanged)

public:
    using ProbeFactory = std::function<std::shared_ptr<SystemAudioTapProbe>()>;

    static constexpr int kStepCount = 4;
    static constexpr int kPermissionStep = 2;
    static constexpr std::chrono::milliseconds kPermissionWatchInterval{2000};

    // Probes the real audio system and uses the installed session's settings.
    explicit OnboardingModel(QObject *parent = nullptr);
    OnboardingModel(std::shared_ptr<SystemAudioTapProbe> probe, Settings &settings,
                    QObject *parent = nullptr);
    // Remembers that the tour was seen.
    ~OnboardingModel() override;

    // What the no-argument constructor probes with; tests replace it. Main thread.
    static void setDefaultProbeFactory(ProbeFactory factory);

    int step() const { return m_step; }
    int stepCount() const { return kStepCount; }
    SystemAudioPermission *permission() const { return m_permission.get(); }
    // "unknown", "requesting", "granted" or "denied".
    QString permissionStatus() const;
    bool backEnabled() const { return m_step > 0; }
    bool forwardEnabled() const { return m_step < kStepCount - 1; }
    // "Skip" on the permission step while the status is unknown, otherwise "Continue".
    QString forwardTitle() const;
    // "Step 1 of 4".
    QString dotsAccessibleText() const;

    Q_INVOKABLE void goBack();
    Q_INVOKABLE void goForward();
    // "Allow Access": asks for the permission.
    Q_INVOKABLE void allowAccess();
    Q_INVOKABLE bool openSystemSettings();
    // Sets "hasCompletedOnboarding"; called when the window closes in any way.
    Q_INVOKABLE void complete();

    // The demonstration meter's level at `secondsSinceReferenceDate` (1 January 2001 UTC):
    // 0.4 with reduced motion, otherwise a slow wave between 0.08 and 0.68.
    Q_INVOKABLE static double demoLevel(double secondsSinceReferenceDate, bool reduceMotion);
    // Seconds since 1 January 2001 UTC, now.
    Q_INVOKABLE static double secondsSinceReferenceDate();

    // The running watch task, for tests that wait for it.
    const Task<void> &permissionWatch() const { return m_watch; }

signals:
    void stepChanged();
    void permissionStatusChanged();
    void navigationChanged();

private:
    void setStep(int step);
    void restartWatch();
    Task<void> watchPermission();

    Settings &m_settings;
    std::unique_ptr<SystemAudioPermission> m_permission;
    int m_step = 0;
    Task<void> m_watch;
    Task<void> m_request;
};

} // namespace corvella
