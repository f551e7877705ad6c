#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace corvella {

// The user's settings: the standard QSettings store of the application (organisation "Corvella",
// application "CorvellaRecord"), with the keys and defaults the program relies on. The file may
// have been edited by hand, so values are read strictly: a value that is not what its key holds
// reads as the default. Tests make their own store on a temporary file and never touch the
// user's. Main thread.
class Settings {
public:
    static constexpr const char *kPassthroughEnabled = "passthroughEnabled";
    static constexpr const char *kRecordingFormat = "recordingFormat";
    static constexpr const char *kRecordingsFolderPath = "recordingsFolderPath";
    static constexpr const char *kHasCompletedOnboarding = "hasCompletedOnboarding";
    static constexpr const char *kSystemAudioPermissionAttempted = "systemAudioPermissionAttempted";

    // The application's own store, created on first use.
    static Settings &standard();

    // A store in the INI file at `path` (tests).
    explicit Settings(const QString &path);

    bool passthroughEnabled() const;
    void setPassthroughEnabled(bool enabled);
    // The stored string as it is: an unknown value is kept, callers fall back to "m4a".
    QString recordingFormat() const;
    void setRecordingFormat(const QString &raw);
    // An absolute, clean path, or empty (the default folder). A leading "~/" is the home folder.
    QString recordingsFolderPath() const;
    void setRecordingsFolderPath(const QString &path);
    bool hasCompletedOnboarding() const;
    void setHasCompletedOnboarding(bool completed);
    // Absent reads as false; `contains` tells whether a probe ever completed.
    bool systemAudioPermissionAttempted() const;
    void setSystemAudioPermissionAttempted(bool attempted);

    bool contains(const char *key) const;
    // `path` as a recordings folder: "~" and a leading "~/" expanded to the home folder, then
    // cleaned; empty when it is not absolute.
    static QString folderPathFromRaw(const QString &path);
    QSettings &store();

private:
    Settings();
    bool boolValue(const char *key) const;

    std::unique_ptr<QSettings> m_store;
};

} // namespace corvella
