/*
 * Moves termination signals out of handler context into the Qt event loop. The handler writes to a
 * socket pair held in file-level state, since it receives no object pointer, and a notifier on the
 * other end calls readSignal(). That shared pair allows one live instance at a time.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace corvella {

namespace {

int s_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onSignal(int)
{
    const char byte = 1;
    // Async-signal-safe: nothing else happens here. A full pipe means a quit is already pending.
    [[maybe_unused]] ssize_t written = ::write(s_pipe[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit, QObject *parent)
    : QObject(parent), m_quit(std::move(quit))
{
    // On failure no handlers are installed, so the signals keep their previous action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, s_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(s_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    // Default actions return before the descriptors close.
    for (int signal : kSignals)
        std::signal(signal, SIG_DFL);
    for (int &fd : s_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readSignal()
{
    char bytes[16];
    // Empties the non-blocking socket, so several queued signals cause one quit request.
    while (::read(s_pipe[0], bytes, sizeof bytes) > 0) {
    }
    m_quit();
}

} // namespace corvella
