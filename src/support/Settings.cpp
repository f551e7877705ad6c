/*
 * Keeps a handful of preferences in one QSettings store that each object owns, either the
 * application's own or an INI file named by the caller. Setters write what they are given without
 * checking it. Validation happens on reading instead: flags go through a strict text test and the
 * recordings folder through path expansion, so a hand-edited file is filtered the same way as a
 * value set here.
 */
#include "support/Settings.h"

#include <QDir>

namespace corvella {

Settings &Settings::standard()
{
    static Settings settings;
    return settings;
}

Settings::Settings() : m_store(std::make_unique<QSettings>("Corvella", "CorvellaRecord")) {}

Settings::Settings(const QString &path)
    : m_store(std::make_unique<QSettings>(path, QSettings::IniFormat))
{
}

// Every boolean defaults to false. QSettings writes "true" and "false"; anything else ("banana",
// -1, 2) is not a boolean, whatever QVariant::toBool would make of it.
bool Settings::boolValue(const char *key) const
{
    const QVariant value = m_store->value(QLatin1String(key));
    // A flag set during this run can still be held as a real bool, whereas one loaded from an INI
    // file arrives as text, so both forms are handled.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // An absent key gives an empty string and so false; " TRUE " is trimmed and lowered to "true"
    // and accepted, while "2" is refused.
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

QString Settings::folderPathFromRaw(const QString &path)
{
    QString expanded = path;
    if (expanded == QLatin1String("~"))
        expanded = QDir::homePath();
    else if (expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    // "~name/Music" matches neither branch above, stays relative and so yields an empty string.
    if (expanded.isEmpty() || !QDir::isAbsolutePath(expanded))
        return QString();
    return QDir::cleanPath(expanded);
}

bool Settings::passthroughEnabled() const
{
    return boolValue(kPassthroughEnabled);
}

void Settings::setPassthroughEnabled(bool enabled)
{
    m_store->setValue(kPassthroughEnabled, enabled);
}

QString Settings::recordingFormat() const
{
    // The default covers only an absent key; a stored empty string comes back empty.
    return m_store->value(kRecordingFormat, QStringLiteral("m4a")).toString();
}

void Settings::setRecordingFormat(const QString &raw)
{
    m_store->setValue(kRecordingFormat, raw);
}

QString Settings::recordingsFolderPath() const
{
    return folderPathFromRaw(m_store->value(kRecordingsFolderPath, QString()).toString());
}

void Settings::setRecordingsFolderPath(const QString &path)
{
    m_store->setValue(kRecordingsFolderPath, path);
}

bool Settings::hasCompletedOnboarding() const
{
    return boolValue(kHasCompletedOnboarding);
}

void Settings::setHasCompletedOnboarding(bool completed)
{
    m_store->setValue(kHasCompletedOnboarding, completed);
}

bool Settings::systemAudioPermissionAttempted() const
{
    return boolValue(kSystemAudioPermissionAttempted);
}

void Settings::setSystemAudioPermissionAttempted(bool attempted)
{
    m_store->setValue(kSystemAudioPermissionAttempted, attempted);
}

bool Settings::contains(const char *key) const
{
    return m_store->contains(key);
}

QSettings &Settings::store()
{
    return *m_store;
}

} // namespace corvella
