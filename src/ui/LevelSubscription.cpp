#include "ui/LevelSubscription.h"

#include "engine/AudioLevelTracker.h"

namespace corvella {

LevelSubscription::LevelSubscription(QObject *parent)
    : LevelSubscription(AudioLevelTracker::shared(), parent)
{
}

LevelSubscription::LevelSubscription(AudioLevelTracker &tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker)
{
}

LevelSubscription::~LevelSubscription()
{
    disconnect(m_connection);
}

void LevelSubscription::setSourceId(const QString &sourceId)
{
    if (sourceId == m_sourceId)
        return;
    disconnect(m_connection);
    m_sourceId = sourceId;
    if (!sourceId.isEmpty()) {
        m_connection = connect(m_tracker.publisher(sourceId), &LevelPublisher::sent, this,
                               [this](float level) {
                                   m_level = level;
                                   emit levelChanged();
                               });
    }
    emit sourceIdChanged();
}

} // namespace corvella
