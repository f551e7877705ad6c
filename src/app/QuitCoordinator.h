#pragma once

#include "support/Task.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <optional>

namespace corvella {

class AppState;

// Decides what quitting and closing the last window do: an idle application quits at once; one
// that is starting, running or stopping a recording quits once the recording has stopped and its
// file is complete, or when the drain time has passed, whichever comes first: a start or stop
// that hangs (a device or file that never answers) never keeps the application from ending.
// Main thread.
class QuitCoordinator : public QObject {
    Q_OBJECT

public:
    enum class Reply { terminateNow, terminateLater };
    // Far longer than any stop takes (completing a long M4A takes a few seconds), shorter than a
    // session manager waits before it kills.
    static constexpr std::chrono::milliseconds kDrainTime{15000};

    // `quit` ends the application (the shell passes QCoreApplication::quit).
    QuitCoordinator(AppState &appState, std::function<void()> quit, QObject *parent = nullptr,
                    std::chrono::milliseconds drainTime = kDrainTime);

    // False while a recording runs or starts: then the tray item keeps the application alive.
    bool shouldTerminateAfterLastWindowClosed() const;

    // Quits now when idle; otherwise waits for the recording to finish (at most the drain
    // time), then quits. A second request while one waits joins it. The later quit always
    // happens, even when the stop failed or hangs.
    Reply requestQuit();

    // The last window closed: quits through `requestQuit` when the rule above allows it.
    void lastWindowClosed();

    bool isWaitingToQuit() const { return m_pendingQuit.has_value(); }

private:
    QPointer<AppState> m_appState;
    std::function<void()> m_quit;
    std::chrono::milliseconds m_drainTime;
    std::optional<Task<void>> m_pendingQuit;
};

} // namespace corvella
