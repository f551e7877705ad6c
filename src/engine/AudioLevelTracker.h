#pragma once

#include <QHash>
#include <QObject>
#include <QString>

namespace corvella {

class AudioLevelTracker;

// Delivers one id's level to the views subscribed at that moment; it keeps no value, so a
// late subscriber sees nothing until the next delivery. Main thread.
class LevelPublisher : public QObject {
    Q_OBJECT
public:
    explicit LevelPublisher(AudioLevelTracker *tracker);
    void send(float level) { emit sent(level); }
    bool hasListeners() const;

signals:
    void sent(float level);

protected:
    void connectNotify(const QMetaMethod &signal) override;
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
    // Whether anything listens to a publisher: when nothing does (every view hidden), the level
    // poll rests until listenerArrived.
    bool hasListeners() const;
    // Takes the new levels and sends each through its id's publisher, if it has one.
    void update(const QHash<QString, float> &levels);
    // Forgets every level and sends 0 through every publisher.
    void reset();

signals:
    // Someone connected to a publisher; the levels are brought up to date before connect()
    // returns to them, so a view shown again starts from the current level.
    void listenerArrived();

private:
    QHash<QString, float> m_levelValues;
    QHash<QString, LevelPublisher *> m_subjects;
};

} // namespace corvella
