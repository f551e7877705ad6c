#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace corvella {

// Delivers one id's level to the views subscribed at that moment; it keeps no value, so a
// late subscriber sees nothing until the next delivery. Main thread.
class LevelPublisher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void send(float level) { emit sent(level); }

signals:
    void sent(float level);
};

// The levels shown by the meters, faders and the record button, smoothed by the level poll.
// Main thread.
class AudioLevelTracker : public QObject {
    Q_OBJECT
public:
    static AudioLevelTracker &shared();

    explicit AudioLevelTracker(QObject *parent = nullptr);

    // The publisher of an id: the existing one, or a new one that is kept for good.
    Q_INVOKABLE corvella::LevelPublisher *publisher(const QString &id);

    const QHash<QString, float> &levelValues() const { return m_levelValues; }
    // Takes the new levels and sends each through its id's publisher, if it has one.
    void update(const QHash<QString, float> &levels);
    // Forgets every level and sends 0 through every publisher.
    void reset();

private:
    QHash<QString, float> m_levelValues;
    QHash<QString, LevelPublisher *> m_subjects;
};

} // namespace corvella
