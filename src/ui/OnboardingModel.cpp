/*
 * Steps through the tour and keeps the permission status fresh while its step is shown. Each step
 * change replaces the watch coroutine, which ends at once on other steps and otherwise polls until
 * cancelled. Status changes are passed on as signals for the views, and destroying the model
 * cancels the watch and records completion.
 */
#include "ui/OnboardingModel.h"

#include "capture/CoreAudioTapProbe.h"
#include "support/Settings.h"
#include "ui/ProductSettings.h"
#include "ui/ViewContext.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>

namespace corvella {

namespace {

OnboardingModel::ProbeFactory &defaultProbeFactory()
{
    // Returned by reference, so setDefaultProbeFactory() can swap it; only models constructed
    // afterwards are affected.
    static OnboardingModel::ProbeFactory factory = [] {
        return std::make_shared<CoreAudioTapProbe>(defaultAudioHardware());
    };
    return factory;
}

Settings &sessionSettings()
{
    Settings *installed = ViewContext::shared().settings();
    return installed ? *installed : Settings::standard();
}

} // namespace

OnboardingModel::OnboardingModel(QObject *parent)
    : OnboardingModel(defaultProbeFactory()(), sessionSettings(), parent)
{
}

OnboardingModel::OnboardingModel(std::shared_ptr<SystemAudioTapProbe> probe, Settings &settings,
                                 QObject *parent)
    : QObject(parent), m_settings(settings),
      m_permission(std::make_unique<SystemAudioPermission>(std::move(probe), settings))
{
    // The forward title depends on the status as well as on the step, so both signals are needed.
    connect(m_permission.get(), &SystemAudioPermission::statusChanged, this, [this] {
        emit permissionStatusChanged();
        emit navigationChanged();
    });
}

OnboardingModel::~OnboardingModel()
{
    // The watch reads this object's members, so it is cancelled before they go away.
    m_watch.cancel();
    complete();
}

void OnboardingModel::setDefaultProbeFactory(ProbeFactory factory)
{
    defaultProbeFactory() = std::move(factory);
}

QString OnboardingModel::permissionStatus() const
{
    switch (m_permission->status()) {
    case SystemAudioPermission::Status::requesting:
        return QStringLiteral("requesting");
    case SystemAudioPermission::Status::granted:
        return QStringLiteral("granted");
    case SystemAudioPermission::Status::denied:
        return QStringLiteral("denied");
    case SystemAudioPermission::Status::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString OnboardingModel::forwardTitle() const
{
    if (m_step == kPermissionStep &&
        m_permission->status() == SystemAudioPermission::Status::unknown)
        return tr("Skip");
    return tr("Continue");
}

QString OnboardingModel::dotsAccessibleText() const
{
    // Steps count from 0 inside and from 1 in the text: step 2 reads "Step 3 of 4".
    return tr("Step %1 of %2").arg(m_step + 1).arg(kStepCount);
}

void OnboardingModel::goBack()
{
    if (backEnabled())
        setStep(m_step - 1);
}

void OnboardingModel::goForward()
{
    if (forwardEnabled())
        setStep(m_step + 1);
}

void OnboardingModel::setStep(int step)
{
    // Stored before the signals and the restart, since the listeners' getters and the new watch
    // all read it.
    m_step = step;
    emit stepChanged();
    emit navigationChanged();
    restartWatch();
}

void OnboardingModel::allowAccess()
{
    m_request = m_permission->request();
}

bool OnboardingModel::openSystemSettings()
{
    return ProductSettings(m_settings).openSystemSettings();
}

void OnboardingModel::complete()
{
    m_settings.setHasCompletedOnboarding(true);
}

void OnboardingModel::restartWatch()
{
    m_watch.cancel();
    m_watch = watchPermission();
}

Task<void> OnboardingModel::watchPermission()
{
    // Runs anew for each step, so leaving the permission step ends the polling.
    if (m_step != kPermissionStep)
        co_return;
    // A permission asked for in an earlier run is looked up again without a new question.
    if (m_settings.systemAudioPermissionAttempted() &&
        m_permission->status() == SystemAudioPermission::Status::unknown) {
        co_await m_permission->refresh();
    }
    while (!co_await currentTaskCancelled()) {
        co_await sleepFor(kPermissionWatchInterval);
        // Cancellation may have come during the sleep; checking again avoids one more refresh
        // after the step was left.
        if (co_await currentTaskCancelled())
            break;
        // Only a refusal is looked at again: an unknown status waits for "Allow Access", so the
        // desktop asks only when the user wants it to.
        if (m_permission->status() == SystemAudioPermission::Status::denied)
            co_await m_permission->refresh();
    }
}

double OnboardingModel::demoLevel(double secondsSinceReferenceDate, bool reduceMotion)
{
    if (reduceMotion)
        return 0.4;
    // The sine is moved to 0 … 1, then scaled: a sine of 0 gives 0.5 × 0.6 + 0.08 = 0.38. One wave
    // lasts 2π / 2.4, about 2.6 seconds.
    return ((std::sin(2.4 * secondsSinceReferenceDate) + 1) * 0.5) * 0.6 + 0.08;
}

double OnboardingModel::secondsSinceReferenceDate()
{
    // The reference never changes, so it is worked out once; only the current time is read on each
    // call.
    static const qint64 referenceMs =
        QDateTime(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - referenceMs) / 1000.0;
}

} // namespace corvella
