#pragma once

#include <QMetaObject>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class AudioLevelTracker;
class ShownWindowWatch;

// The live level of one source id for a view: subscribes to the id's publisher of the shared
// level tracker while it exists and its window is shown, and keeps the last delivered value
// (0 until the first). Shown again, it starts from the tracker's current level. An empty id
// subscribes to nothing. Main thread.
class LevelSubscription : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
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

    void classBegin() override;
    void componentComplete() override;

signals:
    void sourceIdChanged();
    // Every delivered value, also when it equals the previous one.
    void levelChanged();

private:
    void resubscribe();
    void setLevel(float level);

    AudioLevelTracker &m_tracker;
    ShownWindowWatch *m_window;
    QString m_sourceId;
    float m_level = 0;
    bool m_building = false;
    QMetaObject::Connection m_connection;
};

} // namespace corvella
