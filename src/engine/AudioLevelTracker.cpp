/*
 * Passes levels by id from update to one publisher per id, which emits them as a signal.
 * Publishers are made on first request and are QObject children of the tracker, which owns them.
 * News of a connection travels the other way: connectNotify makes the tracker emit
 * listenerArrived.
 */
#include "engine/AudioLevelTracker.h"

#include <QMetaMethod>

#include <algorithm>

namespace corvella {

LevelPublisher::LevelPublisher(AudioLevelTracker *tracker) : QObject(tracker) {}

bool LevelPublisher::hasListeners() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&LevelPublisher::sent));
}

void LevelPublisher::connectNotify(const QMetaMethod &signal)
{
    // Qt calls this once the connection is in place and its lock released.
    if (signal == QMetaMethod::fromSignal(&LevelPublisher::sent))
        emit static_cast<AudioLevelTracker *>(parent())->listenerArrived();
}

AudioLevelTracker &AudioLevelTracker::shared()
{
    // Created on first use and not deleted, so static destruction at exit does not touch it.
    static auto *tracker = new AudioLevelTracker;
    return *tracker;
}

AudioLevelTracker::AudioLevelTracker(QObject *parent) : QObject(parent) {}

LevelPublisher *AudioLevelTracker::publisher(const QString &id)
{
    auto found = m_subjects.find(id);
    if (found != m_subjects.end())
        return *found;
    return *m_subjects.insert(id, new LevelPublisher(this));
}

bool AudioLevelTracker::hasListeners() const
{
    return std::any_of(m_subjects.cbegin(), m_subjects.cend(),
                       [](const LevelPublisher *subject) { return subject->hasListeners(); });
}

// An id absent from `levels` loses its stored value, but its publisher sends nothing, so listeners
// keep the last level they received.
void AudioLevelTracker::update(const QHash<QString, float> &levels)
{
    m_levelValues = levels;
    for (auto it = m_levelValues.cbegin(); it != m_levelValues.cend(); ++it) {
        if (LevelPublisher *subject = m_subjects.value(it.key()))
            subject->send(it.value());
    }
}

void AudioLevelTracker::reset()
{
    m_levelValues.clear();
    for (LevelPublisher *subject : std::as_const(m_subjects))
        subject->send(0);
}

} // namespace corvella
