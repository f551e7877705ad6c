/*
 * Keeps a timer connection only while the window is shown; window changes, context changes and
 * component completion all go through the same reconnecting step.
 */
#include "ui/ElapsedTime.h"

#include "session/RecordingTimer.h"
#include "ui/ShownWindowWatch.h"
#include "ui/ViewContext.h"

namespace corvella {

ElapsedTime::ElapsedTime(QObject *parent) : QObject(parent), m_window(new ShownWindowWatch(this))
{
    connect(m_window, &ShownWindowWatch::shownChanged, this, &ElapsedTime::follow);
    connect(&ViewContext::shared(), &ViewContext::changed, this, &ElapsedTime::follow);
}

QString ElapsedTime::clockText() const
{
    return RecordingTimer::clockText(m_seconds);
}

QString ElapsedTime::compactClockText() const
{
    return RecordingTimer::compactClockText(m_seconds);
}

void ElapsedTime::componentComplete()
{
    m_window->start();
    follow();
}

void ElapsedTime::follow()
{
    // Dropped first, so repeated calls never stack connections and a replaced timer is let go.
    disconnect(m_timer);
    RecordingTimer *timer = ViewContext::shared().timer();
    if (!timer || !m_window->isShown())
        return;
    m_timer = connect(timer, &RecordingTimer::elapsedChanged, this, &ElapsedTime::read);
    read();
}

void ElapsedTime::read()
{
    const RecordingTimer *timer = ViewContext::shared().timer();
    const double seconds = timer ? timer->elapsed() : 0.0;
    // Compares texts rather than seconds: 3.1 and 3.2 read the same, so the view is not notified.
    if (RecordingTimer::clockText(seconds) == clockText())
        return;
    m_seconds = seconds;
    emit changed();
}

} // namespace corvella
