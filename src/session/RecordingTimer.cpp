/*
 * Measures the time since a start date and formats it as text. start() launches a tick() task that
 * passes the measured time to setElapsed() and sleeps into the next second; the text methods read
 * the value stored there. stop() ends the task but keeps that value, so the last time stays
 * readable until the next start().
 */
#include "session/RecordingTimer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

Task<void> tick(QPointer<RecordingTimer> timer, QDateTime startDate,
                void (RecordingTimer::*update)(double))
{
    for (;;) {
        if (co_await currentTaskCancelled())
            co_return;
        // The timer may have been destroyed during the sleep.
        if (!timer)
            co_return;
        // A start date in the future counts as zero. At 2300 ms the sleep below is 1001 - 300 =
        // 701 ms, ending at 3001 ms.
        const qint64 ms = std::max<qint64>(0, startDate.msecsTo(QDateTime::currentDateTime()));
        (timer->*update)(static_cast<double>(ms) / 1000.0);
        // The texts show whole seconds: wake just after the next one begins.
        if (!co_await sleepFor(std::chrono::milliseconds(1001 - ms % 1000)))
            co_return;
    }
}

} // namespace

RecordingTimer &RecordingTimer::shared()
{
    static auto *timer = new RecordingTimer;
    return *timer;
}

RecordingTimer::RecordingTimer(QObject *parent) : QObject(parent) {}

RecordingTimer::~RecordingTimer()
{
    stop();
}

void RecordingTimer::start(const QDateTime &startDate)
{
    stop();
    setElapsed(0);
    m_updateTask = tick(this, startDate, &RecordingTimer::setElapsed);
}

void RecordingTimer::stop()
{
    if (m_updateTask)
        m_updateTask->cancel();
    m_updateTask.reset();
}

void RecordingTimer::setElapsed(double seconds)
{
    if (std::trunc(seconds) == std::trunc(m_elapsed))
        return;
    m_elapsed = seconds;
    emit elapsedChanged();
}

QString RecordingTimer::clockText() const
{
    return clockText(m_elapsed);
}

QString RecordingTimer::compactClockText() const
{
    return compactClockText(m_elapsed);
}

QString RecordingTimer::clockText(double seconds)
{
    const auto t = static_cast<long long>(std::trunc(seconds));
    // 3725 seconds give 1:02:05.
    return QString::asprintf("%lld:%02lld:%02lld", t / 3600, (t % 3600) / 60, t % 60);
}

QString RecordingTimer::compactClockText(double seconds)
{
    const auto t = static_cast<long long>(std::trunc(seconds));
    if (t >= 3600)
        return clockText(seconds);
    return QString::asprintf("%02lld:%02lld", (t % 3600) / 60, t % 60);
}

} // namespace corvella
