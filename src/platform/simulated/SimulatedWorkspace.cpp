/*
 * Keeps a desktop in memory: the setters script what the queries answer, and calls to open, reveal
 * or activate are only recorded for a test to read back. One mutex guards the shared state, and
 * the getters return copies made under it, so no caller holds a reference into the lists. Names,
 * icons and responsible processes are keyed by pid apart from the application list, so they can be
 * set before an application is added and they outlive its removal.
 */
#include "platform/simulated/SimulatedWorkspace.h"

#include <algorithm>

namespace corvella {

SimulatedWorkspace::SimulatedWorkspace(int32_t currentPid) : m_currentPid(currentPid) {}

void SimulatedWorkspace::addApplication(const RunningApplication &application)
{
    std::lock_guard guard(m_lock);
    m_applications.push_back(application);
}

void SimulatedWorkspace::removeApplication(int32_t pid)
{
    std::lock_guard guard(m_lock);
    // Every entry with this pid goes, since addApplication does not refuse duplicates; an unknown
    // pid changes nothing.
    std::erase_if(m_applications, [pid](const auto &app) { return app.pid == pid; });
}

void SimulatedWorkspace::setResponsible(int32_t pid, int32_t responsible)
{
    std::lock_guard guard(m_lock);
    m_responsible[pid] = responsible;
}

void SimulatedWorkspace::setProcessName(int32_t pid, QByteArray name)
{
    std::lock_guard guard(m_lock);
    m_names[pid] = std::move(name);
}

void SimulatedWorkspace::setIcon(int32_t pid, QImage icon)
{
    std::lock_guard guard(m_lock);
    m_icons[pid] = std::move(icon);
}

void SimulatedWorkspace::setOpenResult(bool succeeds)
{
    std::lock_guard guard(m_lock);
    m_openSucceeds = succeeds;
}

QList<QUrl> SimulatedWorkspace::openedUrls() const
{
    std::lock_guard guard(m_lock);
    return m_opened;
}

QList<QList<QUrl>> SimulatedWorkspace::revealedFiles() const
{
    std::lock_guard guard(m_lock);
    return m_revealed;
}

int SimulatedWorkspace::activationCount() const
{
    std::lock_guard guard(m_lock);
    return m_activations;
}

std::vector<RunningApplication> SimulatedWorkspace::runningApplications() const
{
    std::lock_guard guard(m_lock);
    return m_applications;
}

QImage SimulatedWorkspace::applicationIcon(int32_t pid) const
{
    std::lock_guard guard(m_lock);
    const bool running = std::any_of(m_applications.begin(), m_applications.end(),
                                     [pid](const auto &app) { return app.pid == pid; });
    // An icon shows only while its application is in the list; adding the pid again brings the
    // stored icon back.
    auto it = m_icons.find(pid);
    return running && it != m_icons.end() ? it->second : QImage();
}

bool SimulatedWorkspace::openUrl(const QUrl &url)
{
    std::lock_guard guard(m_lock);
    // The attempt is recorded even when the scripted result is a failure.
    m_opened.append(url);
    return m_openSucceeds;
}

bool SimulatedWorkspace::revealFiles(const QList<QUrl> &files)
{
    std::lock_guard guard(m_lock);
    m_revealed.append(files);
    return m_openSucceeds;
}

void SimulatedWorkspace::activateThisApplication()
{
    std::lock_guard guard(m_lock);
    ++m_activations;
}

int32_t SimulatedWorkspace::responsiblePID(int32_t pid) const
{
    std::lock_guard guard(m_lock);
    auto it = m_responsible.find(pid);
    // A process without an entry answers for itself. Only one step is followed: with 30 → 20 and
    // 20 → 10 set, 30 gives 20.
    return it == m_responsible.end() ? pid : it->second;
}

QByteArray SimulatedWorkspace::processName(int32_t pid) const
{
    std::lock_guard guard(m_lock);
    auto it = m_names.find(pid);
    return it == m_names.end() ? QByteArray() : it->second;
}

int32_t SimulatedWorkspace::currentProcessID() const
{
    std::lock_guard guard(m_lock);
    return m_currentPid;
}

} // namespace corvella
