#include "session/RecordingTimer.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

Task<void> tick(QPointer<RecordingTimer> timer, QDateTime startDate,
                void (RecordingTimer::*update)(double))
{
    using namespace std::chrono_literals;
    for (;;) {
        if (co_await currentTaskCancelled())
            co_return;
        if (!timer)
            co_return;
        const double seconds =
            static_cast<double>(startDate.msecsTo(QDateTime::currentDateTime())) / 1000.0;
        (timer->*update)(std::max(0.0, seconds));
        if (!co_await sleepFor(500ms))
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
