/*
 * Resolves product addresses from the settings store, with compiled-in defaults, and opens the
 * sound settings. The getters read the store through one helper on every call, so nothing is
 * cached here. Opening takes the resolved text and hands it either to the desktop as a URL or to a
 * new process as a command.
 */
#include "ui/ProductSettings.h"

#include "support/Settings.h"
#include "ui/ViewContext.h"

#include <QDesktopServices>
#include <QProcess>

namespace corvella {

namespace {

Settings &sessionSettings()
{
    Settings *installed = ViewContext::shared().settings();
    return installed ? *installed : Settings::standard();
}

} // namespace

ProductSettings::ProductSettings(QObject *parent) : ProductSettings(sessionSettings(), parent) {}

ProductSettings::ProductSettings(Settings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

QString ProductSettings::value(const char *key, const QString &fallback) const
{
    // Blank text counts as unset, so a key holding only spaces still yields the default.
    const QString stored = m_settings.store().value(QLatin1String(key)).toString().trimmed();
    return stored.isEmpty() ? fallback : stored;
}

QUrl ProductSettings::productPageURL() const
{
    return QUrl(value(kProductPageURL, QLatin1String(kDefaultProductPage)));
}

QString ProductSettings::productPageTitle() const
{
    const QUrl url = productPageURL();
    QString path = url.path();
    // Strips every trailing slash: "/tour//" becomes "/tour", and a lone "/" leaves just the host.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return url.host() + path;
}

QString ProductSettings::supportAddress() const
{
    return value(kSupportAddress, QLatin1String(kDefaultSupportAddress));
}

QUrl ProductSettings::supportMailURL() const
{
    return QUrl(QStringLiteral("mailto:") + supportAddress());
}

QUrl ProductSettings::updateFeedURL() const
{
    return QUrl(value(kUpdateFeedURL, QLatin1String(kDefaultUpdateFeed)));
}

QString ProductSettings::defaultSystemSettings(const QString &currentDesktop)
{
    // The variable may list several names: "ubuntu:GNOME" is split into "ubuntu" and "gnome" and
    // matches the second. Whole names are compared, and KDE is tested first.
    const QStringList desktops = currentDesktop.toLower().split(QLatin1Char(':'));
    if (desktops.contains(QLatin1String("kde")))
        return QStringLiteral("systemsettings kcm_pulseaudio");
    if (desktops.contains(QLatin1String("gnome")) || desktops.contains(QLatin1String("unity")) ||
        desktops.contains(QLatin1String("budgie")))
        return QStringLiteral("gnome-control-center sound");
    if (desktops.contains(QLatin1String("xfce")) || desktops.contains(QLatin1String("lxqt")) ||
        desktops.contains(QLatin1String("mate")))
        return QStringLiteral("pavucontrol");
    // Also reached when the variable is empty or names an unlisted desktop.
    return QStringLiteral("pavucontrol");
}

QString ProductSettings::systemSettings() const
{
    return value(kSystemSettings,
                 defaultSystemSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP")));
}

bool ProductSettings::openSystemSettings() const
{
    const QString target = systemSettings();
    if (target.contains(QLatin1String("://")))
        return QDesktopServices::openUrl(QUrl(target));
    // Splits at spaces but respects double quotes, so a quoted program path may contain spaces.
    // The first part is the program.
    QStringList arguments = QProcess::splitCommand(target);
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    // True means the process was started; its later exit code is not seen.
    return QProcess::startDetached(program, arguments);
}

} // namespace corvella
