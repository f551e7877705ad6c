#pragma once

#include <QMetaObject>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class ShownWindowWatch;

// The recording's elapsed time for one view: follows the view context's timer while the view's
// window is shown, and reads it afresh when it is shown again, so a hidden clock takes no
// updates. Main thread.
class ElapsedTime : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // "H:MM:SS" and "MM:SS" (see RecordingTimer).
    Q_PROPERTY(QString clockText READ clockText NOTIFY changed)
    Q_PROPERTY(QString compactClockText READ compactClockText NOTIFY changed)

public:
    explicit ElapsedTime(QObject *parent = nullptr);

    QString clockText() const;
    QString compactClockText() const;

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();

private:
    void follow();
    void read();

    ShownWindowWatch *m_window;
    double m_seconds = 0;
    QMetaObject::Connection m_timer;
};

} // namespace corvella
