#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class AppState;

// The General settings tab over the application state: which format is selected, the folder
// as shown, and whether the choices are locked by a recording. Main thread.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList formatNames READ formatNames CONSTANT)
    Q_PROPERTY(int selectedFormatIndex READ selectedFormatIndex NOTIFY changed)
    Q_PROPERTY(QString folderText READ folderText NOTIFY changed)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY changed)
    Q_PROPERTY(QUrl folderURL READ folderURL NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)

public:
    // Works on the installed session's state.
    explicit GeneralSettingsModel(QObject *parent = nullptr);
    explicit GeneralSettingsModel(AppState &appState, QObject *parent = nullptr);

    // The display names in the order the formats are offered: M4A, WAV, AIFF.
    QStringList formatNames() const;
    // "wav" and "aiff" select theirs; any other stored value selects M4A.
    int selectedFormatIndex() const;
    QString folderText() const;
    QString folderPath() const;
    QUrl folderURL() const;
    // True while a recording is starting, running or stopping.
    bool locked() const;

    Q_INVOKABLE void chooseFormat(int index);
    // The folder chooser's answer; an empty URL (cancelled) changes nothing.
    Q_INVOKABLE void chooseFolder(const QUrl &folder);

signals:
    void changed();

private:
    void follow();
    QPointer<AppState> m_appState;
};

} // namespace corvella
