#pragma once

// The desktop as the program sees it: which applications run, their icons, opening and
// revealing files, bringing this application to the front, and the two process facts the
// capture needs (who is responsible for a process, and its name). Implementations:
// LinuxWorkspace (from /proc and the desktop entries) and SimulatedWorkspace (tests).

#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvella {

struct RunningApplication {
    int32_t pid = 0;
    // The desktop-file id ("org.mozilla.firefox"), when the application has one.
    std::optional<QString> bundleIdentifier;
    // The name in the current locale; absent when the desktop knows none.
    std::optional<QString> localizedName;
    // An ordinary windowed application (shown in launchers), not a background one.
    bool isRegular = false;

    bool operator==(const RunningApplication &) const = default;
};

class Workspace {
public:
    virtual ~Workspace() = default;

    // The running applications in the desktop's own order. Any thread.
    virtual std::vector<RunningApplication> runningApplications() const = 0;

    // The running application whose main process is `pid`, if any. Any thread.
    virtual std::optional<RunningApplication> runningApplication(int32_t pid) const
    {
        for (auto &app : runningApplications()) {
            if (app.pid == pid)
                return app;
        }
        return std::nullopt;
    }

    // The icon of the running application with that pid; a null image when there is none.
    // Any thread.
    virtual QImage applicationIcon(int32_t pid) const = 0;

    // Opens a folder or address with the desktop's default handler; false when it could not.
    // Main thread.
    virtual bool openUrl(const QUrl &url) = 0;

    // Shows the files selected in the file manager; false when it could not. Main thread.
    virtual bool revealFiles(const QList<QUrl> &files) = 0;

    // The name of the desktop's file manager (the default handler of folders) in the current
    // locale, as its menu entry shows it ("Files", "Dolphin"); absent when it cannot be found.
    // Main thread.
    virtual std::optional<QString> fileManagerName() const { return std::nullopt; }

    // Brings this application's windows to the front, even when another one is active.
    // Main thread.
    virtual void activateThisApplication() = 0;

    // The process responsible for `pid` (the application it works for); below 1 when there is
    // none. Any thread.
    virtual int32_t responsiblePID(int32_t pid) const = 0;

    // The process's name as raw bytes (UTF-8 in practice); empty when it has none. Any thread.
    virtual QByteArray processName(int32_t pid) const = 0;

    // This application's own process id. Any thread.
    virtual int32_t currentProcessID() const = 0;
};

// The process-wide workspace: the application installs the Linux one at start-up, tests a
// simulated one. Before anything is installed it is an empty desktop. Any thread.
std::shared_ptr<Workspace> defaultWorkspace();
void setDefaultWorkspace(std::shared_ptr<Workspace> workspace);

} // namespace corvella
