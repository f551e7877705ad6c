/*
 * Decides when a view listens to a level publisher. Changes of the source id, the end of QML
 * construction and the window's visibility all lead to one method, which compares the wanted state
 * with the connection and connects or disconnects.
 */
#include "ui/LevelSubscription.h"

#include "engine/AudioLevelTracker.h"
#include "ui/ShownWindowWatch.h"

namespace corvella {

LevelSubscription::LevelSubscription(QObject *parent)
    : LevelSubscription(AudioLevelTracker::shared(), parent)
{
}

LevelSubscription::LevelSubscription(AudioLevelTracker &tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker), m_window(new ShownWindowWatch(this))
{
    connect(m_window, &ShownWindowWatch::shownChanged, this, &LevelSubscription::resubscribe);
}

LevelSubscription::~LevelSubscription()
{
    disconnect(m_connection);
}

void LevelSubscription::setSourceId(const QString &sourceId)
{
    if (sourceId == m_sourceId)
        return;
    // Dropped first, because resubscribe() would take a live connection to the old id as already
    // right and return early.
    disconnect(m_connection);
    m_sourceId = sourceId;
    resubscribe();
    emit sourceIdChanged();
}

void LevelSubscription::classBegin()
{
    // Holds off subscribing until QML has set the initial properties.
    m_building = true;
}

void LevelSubscription::componentComplete()
{
    m_building = false;
    m_window->start();
    resubscribe();
}

void LevelSubscription::resubscribe()
{
    const bool wanted = !m_building && !m_sourceId.isEmpty() && m_window->isShown();
    if (wanted == bool(m_connection))
        return;
    disconnect(m_connection);
    if (!wanted)
        return;
    // Connecting brings a resting level poll up to date, so the current level is at hand.
    m_connection = connect(m_tracker.publisher(m_sourceId), &LevelPublisher::sent, this,
                           &LevelSubscription::setLevel);
    // Seeds the level at once, without waiting for the next delivery.
    setLevel(m_tracker.levelValues().value(m_sourceId, 0.0f));
}

void LevelSubscription::setLevel(float level)
{
    m_level = level;
    emit levelChanged();
}

} // namespace corvella
