#pragma once

#include "capture/Workspace.h"
#include "platform/linux/DesktopEntryIndex.h"
#include "platform/linux/ProcessApplicationCache.h"
#include "platform/linux/ProcessTable.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace corvella {

// The Linux desktop: running applications are the processes that match a desktop entry (by
// Flatpak id, executable, Exec, StartupWMClass or id), each application being the topmost
// process of its kind, so that its children are credited to it. Any thread, unless noted.
class LinuxWorkspace final : public Workspace {
public:
    struct Paths {
        QString procRoot = QStringLiteral("/proc");
        // XDG data dirs, most important first; empty: the user's and the system's.
        QStringList dataDirs;
        // The locale whose names are shown ("de_DE"); empty: the current one.
        QString locale;
        // This program's own pid; 0: the real one.
        int32_t currentPid = 0;
    };

    LinuxWorkspace();
    explicit LinuxWorkspace(const Paths &paths);

    std::vector<RunningApplication> runningApplications() const override;
    std::optional<RunningApplication> runningApplication(int32_t pid) const override;
    QImage applicationIcon(int32_t pid) const override;
    // Main thread.
    bool openUrl(const QUrl &url) override;
    // Main thread.
    bool revealFiles(const QList<QUrl> &files) override;
    // The default handler of folders after the session's mimeapps.list files. Main thread.
    std::optional<QString> fileManagerName() const override;
    // Main thread.
    void activateThisApplication() override;
    int32_t responsiblePID(int32_t pid) const override;
    QByteArray processName(int32_t pid) const override;
    int32_t currentProcessID() const override;

    const ProcessTable &processTable() const { return m_processes; }

private:
    struct Application {
        RunningApplication info;
        QString icon;
    };

    std::shared_ptr<const DesktopEntryIndex> catalogue() const;
    Application describe(int32_t pid, const DesktopEntry &entry) const;
    std::vector<Application> applications() const;
    // The application whose own process `pid` is; reads only its line of ancestors.
    std::optional<Application> applicationOf(int32_t pid) const;
    QImage loadIcon(const QString &icon) const;

    ProcessTable m_processes;
    ProcessApplicationCache m_known;
    QStringList m_dataDirs;
    QString m_locale;
    int32_t m_currentPid;

    // Desktop entries are read again only when an applications folder changes.
    mutable std::mutex m_cacheLock;
    mutable QStringList m_cacheStamp;
    mutable std::shared_ptr<const DesktopEntryIndex> m_catalogue;
};

} // namespace corvella
