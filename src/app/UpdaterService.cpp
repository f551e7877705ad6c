/*
 * Runs update checks and publishes their progress and result as properties. checkForUpdates()
 * starts runCheck(), which closes the gate, publishes a checking state, waits for the checker,
 * then publishes the outcome and reopens the gate.
 */
#include "app/UpdaterService.h"

#include "ui/ProductSettings.h"
#include "ui/VersionText.h"

#include <QPointer>

namespace corvella {

UpdaterService &UpdaterService::shared()
{
    // Never deleted, so the reference stays valid until the process ends.
    static auto *service = [] {
        const QString version = VersionText::buildInformation()
                                    .value(QLatin1String(VersionText::kShortVersionKey))
                                    .toString();
        return new UpdaterService(std::make_unique<UpdateChecker>(
            ProductSettings().updateFeedURL(), QVersionNumber::fromString(version)));
    }();
    return *service;
}

UpdaterService::UpdaterService(std::unique_ptr<UpdateChecker> checker, QObject *parent)
    : QObject(parent), m_checker(std::move(checker))
{
    setCanCheckForUpdates(false);
    // The checker is ready as soon as it exists.
    setCanCheckForUpdates(true);
}

UpdaterService::~UpdaterService() = default;

void UpdaterService::setCanCheckForUpdates(bool value)
{
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged();
}

void UpdaterService::checkForUpdates()
{
    if (!m_canCheckForUpdates)
        return;
    m_check = runCheck();
}

Task<void> UpdaterService::runCheck()
{
    // Becomes null if the service is destroyed during the wait, so it must be tested after the
    // co_await before any member is touched.
    QPointer<UpdaterService> self(this);
    setCanCheckForUpdates(false);
    m_isChecking = true;
    m_outcome = QStringLiteral("checking");
    // Drops the previous result, so an old download link is not offered during a new check.
    m_result = UpdateCheckResult{};
    m_result.title = tr("Checking for updates…");
    emit resultChanged();
    emit checkStarted();

    const UpdateCheckResult result = co_await m_checker->check();
    if (!self)
        co_return;
    m_result = result;
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable:
        m_outcome = QStringLiteral("updateAvailable");
        break;
    case UpdateCheckResult::Outcome::upToDate:
        m_outcome = QStringLiteral("upToDate");
        break;
    case UpdateCheckResult::Outcome::failed:
        m_outcome = QStringLiteral("failed");
        break;
    }
    // Cleared before resultChanged, which also notifies isChecking, so listeners read the outcome
    // and the finished state together.
    m_isChecking = false;
    emit resultChanged();
    setCanCheckForUpdates(true);
}

} // namespace corvella
