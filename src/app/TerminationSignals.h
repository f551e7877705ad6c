#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace corvella {

// Turns SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C in a terminal) into an ordinary quit
// request, so that a running recording is stopped and its file completed before the program
// ends. The handler only writes a byte to a pipe; the main thread reads it. Main thread.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(std::function<void()> quit, QObject *parent = nullptr);
    ~TerminationSignals() override;

private:
    void readSignal();

    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace corvella
