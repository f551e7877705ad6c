#pragma once

#include "engine/RecordingSource.h"
#include "support/Task.h"
#include "ui/SourceListModel.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvella {

class AppState;
class Settings;

// The main window's own state and decisions: the debounced application search and the list it
// filters, the status line, the record button's rule, the banners and their dismissal, and
// what happens when the window is shown or goes away. Everything else on screen follows the
// application state. Main thread.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appFilter READ appFilter WRITE setAppFilter NOTIFY appFilterChanged)
    Q_PROPERTY(QString debouncedFilter READ debouncedFilter NOTIFY debouncedFilterChanged)
    Q_PROPERTY(corvella::SourceListModel *filteredApps READ filteredApps CONSTANT)
    Q_PROPERTY(corvella::SourceListModel *systemSources READ systemSources CONSTANT)
    Q_PROPERTY(corvella::SourceListModel *micSources READ micSources CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(QString statusStyle READ statusStyle NOTIFY statusChanged)
    Q_PROPERTY(bool statusBold READ statusBold NOTIFY statusChanged)
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY statusChanged)
    Q_PROPERTY(bool controlsLocked READ controlsLocked NOTIFY statusChanged)
    Q_PROPERTY(bool errorBannerVisible READ errorBannerVisible NOTIFY bannersChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY bannersChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY bannersChanged)
    Q_PROPERTY(bool savedBannerVisible READ savedBannerVisible NOTIFY bannersChanged)
    Q_PROPERTY(QString savedText READ savedText NOTIFY bannersChanged)
    Q_PROPERTY(bool hasLastRecording READ hasLastRecording NOTIFY bannersChanged)
    Q_PROPERTY(QString lastRecordingName READ lastRecordingName NOTIFY bannersChanged)
    // The texts that name the file manager: "Show in Files", or "Show in File Manager" when
    // the desktop's one cannot be found.
    Q_PROPERTY(QString revealActionText READ revealActionText CONSTANT)
    Q_PROPERTY(QString lastRecordingToolTip READ lastRecordingToolTip CONSTANT)
    Q_PROPERTY(QString recordingsFolderToolTip READ recordingsFolderToolTip CONSTANT)

public:
    static constexpr std::chrono::milliseconds kSearchDebounce{250};

    // Works on the state and settings of the installed session.
    explicit ContentViewModel(QObject *parent = nullptr);
    ContentViewModel(AppState &appState, Settings &settings, QObject *parent = nullptr);
    ~ContentViewModel() override;

    const QString &appFilter() const { return m_appFilter; }
    // A changed text reaches the filter only after it stayed unchanged for 250 ms.
    void setAppFilter(const QString &text);
    const QString &debouncedFilter() const { return m_debouncedFilter; }
    SourceListModel *filteredApps() const { return m_filteredApps; }
    SourceListModel *systemSources() const { return m_systemSources; }
    SourceListModel *micSources() const { return m_micSources; }

    QString statusText() const;
    QString statusStyle() const;
    bool statusBold() const;
    bool recordEnabled() const;
    // The selection and the passthrough switch are frozen while a recording starts, runs or
    // stops.
    bool controlsLocked() const;

    bool errorBannerVisible() const;
    QString errorText() const;
    QStringList warnings() const;
    // The saved message stays hidden while a recording runs, even when it is set.
    bool savedBannerVisible() const;
    QString savedText() const;
    bool hasLastRecording() const;
    QString lastRecordingName() const;
    QString revealActionText() const;
    QString lastRecordingToolTip() const;
    QString recordingsFolderToolTip() const;

    // The applications whose name contains the trimmed filter (case- and locale-insensitively),
    // in their order; all of them for an empty filter.
    static QList<RecordingSource> filterApps(const QList<RecordingSource> &apps,
                                             const QString &filter);

    Q_INVOKABLE void recordButtonClicked();
    Q_INVOKABLE void dismissError();
    // Removes every warning equal to this banner's text.
    Q_INVOKABLE void dismissWarning(const QString &text);
    Q_INVOKABLE void dismissSaved();
    Q_INVOKABLE void revealLastRecording();
    Q_INVOKABLE void openRecordingsFolder();
    Q_INVOKABLE void windowShown();
    Q_INVOKABLE void windowHidden();

signals:
    void appFilterChanged();
    void debouncedFilterChanged();
    // After every run of the filter.
    void filteredAppsChanged();
    void statusChanged();
    void bannersChanged();

private:
    void connectState();
    void setDebouncedFilter(const QString &text);
    void updateFilteredApps();

    QPointer<AppState> m_appState;
    Settings *m_settings = nullptr;
    std::optional<QString> m_fileManagerName;
    QString m_appFilter;
    QString m_debouncedFilter;
    SourceListModel *m_filteredApps;
    SourceListModel *m_systemSources;
    SourceListModel *m_micSources;
    QList<RecordingSource> m_lastAppSources;
    Task<void> m_searchTask;
};

} // namespace corvella
