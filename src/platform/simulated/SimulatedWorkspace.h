#pragma once

#include "capture/Workspace.h"

#include <QImage>

#include <map>
#include <mutex>

namespace corvella {

// A desktop that tests script: running applications, which process is responsible for which,
// process names, icons, and what was opened or revealed. Any thread.
class SimulatedWorkspace final : public Workspace {
public:
    explicit SimulatedWorkspace(int32_t currentPid = 1000);

    void addApplication(const RunningApplication &application);
    void removeApplication(int32_t pid);
    // `pid` works for `responsible` (an auxiliary process of that application).
    void setResponsible(int32_t pid, int32_t responsible);
    void setProcessName(int32_t pid, QByteArray name);
    void setIcon(int32_t pid, QImage icon);
    void setOpenResult(bool succeeds);

    QList<QUrl> openedUrls() const;
    QList<QList<QUrl>> revealedFiles() const;
    int activationCount() const;

    std::vector<RunningApplication> runningApplications() const override;
    QImage applicationIcon(int32_t pid) const override;
    bool openUrl(const QUrl &url) override;
    bool revealFiles(const QList<QUrl> &files) override;
    void activateThisApplication() override;
    int32_t responsiblePID(int32_t pid) const override;
    QByteArray processName(int32_t pid) const override;
    int32_t currentProcessID() const override;

private:
    mutable std::mutex m_lock;
    int32_t m_currentPid;
    std::vector<RunningApplication> m_applications;
    std::map<int32_t, int32_t> m_responsible;
    std::map<int32_t, QByteArray> m_names;
    std::map<int32_t, QImage> m_icons;
    bool m_openSucceeds = true;
    QList<QUrl> m_opened;
    QList<QList<QUrl>> m_revealed;
    int m_activations = 0;
};

} // namespace corvella
