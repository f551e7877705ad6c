/*
 * Builds the version texts from a map of build information, whose own values come from two macros.
 * The defaults below apply only when the build defines none.
 */
#include "ui/VersionText.h"

#include <QCoreApplication>

#ifndef CORVELLA_VERSION
#define CORVELLA_VERSION "1.0"
#endif
#ifndef CORVELLA_BUILD_NUMBER
#define CORVELLA_BUILD_NUMBER "1"
#endif

namespace corvella {

namespace {

QString stringOr(const QVariantMap &information, const char *key, const QString &fallback)
{
    const QVariant value = information.value(QLatin1String(key));
    // The type is checked, not converted: a build stored as the number 57 gives the fallback, not
    // "57".
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

} // namespace

QVariantMap VersionText::buildInformation()
{
    return {{QLatin1String(kShortVersionKey), QStringLiteral(CORVELLA_VERSION)},
            {QLatin1String(kBuildKey), QStringLiteral(CORVELLA_BUILD_NUMBER)}};
}

QString VersionText::versionText(const QVariantMap &information)
{
    // Each part falls back by itself, so version "2.1" without a build gives "2.1 (1)".
    return stringOr(information, kShortVersionKey, QStringLiteral("1.0")) + QStringLiteral(" (") +
           stringOr(information, kBuildKey, QStringLiteral("1")) + QStringLiteral(")");
}

QString VersionText::aboutText(const QVariantMap &information)
{
    return QCoreApplication::translate("AboutSettingsView", "Version %1")
        .arg(versionText(information));
}

} // namespace corvella
