#include "support/Settings.h"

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

bool Settings::passthroughEnabled() const
{
    return m_store->value(kPassthroughEnabled, false).toBool();
}

void Settings::setPassthroughEnabled(bool enabled)
{
    m_store->setValue(kPassthroughEnabled, enabled);
}

QString Settings::recordingFormat() const
{
    return m_store->value(kRecordingFormat, QStringLiteral("m4a")).toString();
}

void Settings::setRecordingFormat(const QString &raw)
{
    m_store->setValue(kRecordingFormat, raw);
}

QString Settings::recordingsFolderPath() const
{
    return m_store->value(kRecordingsFolderPath, QString()).toString();
}

void Settings::setRecordingsFolderPath(const QString &path)
{
    m_store->setValue(kRecordingsFolderPath, path);
}

bool Settings::hasCompletedOnboarding() const
{
    return m_store->value(kHasCompletedOnboarding, false).toBool();
}

void Settings::setHasCompletedOnboarding(bool completed)
{
    m_store->setValue(kHasCompletedOnboarding, completed);
}

bool Settings::systemAudioPermissionAttempted() const
{
    return m_store->value(kSystemAudioPermissionAttempted, false).toBool();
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
