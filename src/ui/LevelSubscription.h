#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class AudioLevelTracker;

// The live level of one source id for a view: subscribes to the id's publisher of the shared
// level tracker while it exists, and keeps the last delivered value (0 until the first). An
// empty id subscribes to nothing. Main thread.
class LevelSubscription : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY sourceIdChanged)
    Q_PROPERTY(float level READ level NOTIFY levelChanged)

public:
    explicit LevelSubscription(QObject *parent = nullptr);
    // Subscribes to another tracker than the shared one (tests).
    LevelSubscription(AudioLevelTracker &tracker, QObject *parent = nullptr);
    ~LevelSubscription() override;

    const QString &sourceId() const { return m_sourceId; }
    void setSourceId(const QString &sourceId);
    float level() const { return m_level; }

signals:
    void sourceIdChanged();
    // Every delivered value, also when it equals the previous one.
    void levelChanged();

private:
    AudioLevelTracker &m_tracker;
    QString m_sourceId;
    float m_level = 0;
    QMetaObject::Connection m_connection;
};

} // namespace corvella
