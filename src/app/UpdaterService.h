#pragma once

#include "app/UpdateChecker.h"
#include "support/Task.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

namespace corvella {

// The application's software updates: it owns the update checker, says whether a check may
// start now, runs a check the user asked for and publishes what it found, for the update
// window. It never downloads or installs anything; a newer version is shown with a link to its
// download page. Every published property notifies on every assignment. Main thread.
class UpdaterService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY resultChanged)
    Q_PROPERTY(QString outcome READ outcome NOTIFY resultChanged)
    Q_PROPERTY(QString resultTitle READ resultTitle NOTIFY resultChanged)
    Q_PROPERTY(QString resultMessage READ resultMessage NOTIFY resultChanged)
    Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY resultChanged)

public:
    // The one service, created on first use, reading the feed named by the product settings.
    static UpdaterService &shared();

    UpdaterService(std::unique_ptr<UpdateChecker> checker, QObject *parent = nullptr);
    ~UpdaterService() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool isChecking() const { return m_isChecking; }
    // "", "checking", "updateAvailable", "upToDate" or "failed".
    QString outcome() const { return m_outcome; }
    QString resultTitle() const { return m_result.title; }
    QString resultMessage() const { return m_result.message; }
    QUrl downloadPage() const { return m_result.downloadPage; }

    // Starts a check the user asked for; does nothing while one runs.
    Q_INVOKABLE void checkForUpdates();
    // The running (or last) check, for tests.
    const Task<void> &currentCheck() const { return m_check; }

signals:
    void canCheckForUpdatesChanged();
    void resultChanged();
    // A check began: the shell shows the update window.
    void checkStarted();

private:
    void setCanCheckForUpdates(bool value);
    Task<void> runCheck();

    std::unique_ptr<UpdateChecker> m_checker;
    bool m_canCheckForUpdates = false;
    bool m_isChecking = false;
    QString m_outcome;
    UpdateCheckResult m_result;
    Task<void> m_check;
};

} // namespace corvella
