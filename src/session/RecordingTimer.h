#pragma once

#include "support/Task.h"

#include <QDateTime>
#include <QObject>

#include <optional>

namespace corvella {

// The elapsed time of the running recording in whole seconds, recomputed from its start date
// just after each second begins (so a late tick never makes it drift), and notified only when
// the second, and so the texts, change. Main thread.
class RecordingTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY elapsedChanged)
    Q_PROPERTY(QString compactClockText READ compactClockText NOTIFY elapsedChanged)

public:
    static RecordingTimer &shared();

    explicit RecordingTimer(QObject *parent = nullptr);
    ~RecordingTimer() override;

    // The time at the last change of second (a little over the whole second).
    double elapsed() const { return m_elapsed; }
    // "H:MM:SS", hours neither padded nor limited.
    QString clockText() const;
    // "MM:SS" below one hour, then the same as clockText.
    QString compactClockText() const;

    void start(const QDateTime &startDate);
    void stop();

    static QString clockText(double seconds);
    static QString compactClockText(double seconds);

signals:
    void elapsedChanged();

private:
    void setElapsed(double seconds);

    double m_elapsed = 0;
    std::optional<Task<void>> m_updateTask;
};

} // namespace corvella
