/*
 * Gathers the answers of several desktop settings into one flag. Each source reports to set()
 * under its own key, and the flag is true while any stored answer is true. The constructor reads
 * KDE's file at once and asks the portal asynchronously; gsettings is run later, when there is no
 * bus or the portal cannot give GNOME's setting. The flag may therefore change after construction,
 * and users have to follow reduceMotionChanged().
 */
#include "app/DesktopMotion.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

namespace corvella {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kPortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kGnomeInterface = QStringLiteral("org.gnome.desktop.interface");
const QString kReducedMotion = QStringLiteral("reduced-motion");
const QString kEnableAnimations = QStringLiteral("enable-animations");

// The portal's Read wraps the value in one variant more than its ReadOne does.
QVariant unwrapped(QVariant value)
{
    // Loops so that any depth of wrapping works; a plain value passes through unchanged.
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

} // namespace

DesktopMotion::DesktopMotion(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus))
{
    const QString kdeglobals =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("kdeglobals"));
    // Nobody can be connected to the signal during construction, so the owner has to read
    // reduceMotion() once itself.
    if (!kdeglobals.isEmpty())
        set(QStringLiteral("kde"), kdeReducesMotion(kdeglobals));
    if (!m_bus.isConnected()) {
        readGSettings();
        return;
    }
    // Subscribed before the first reads, so a change made while they are under way is not missed.
    m_bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"),
                  this, SLOT(settingChanged(QString, QString, QDBusVariant)));
    readPortal(kAppearance, kReducedMotion);
    readPortal(kGnomeInterface, kEnableAnimations);
}

std::optional<bool> DesktopMotion::kdeReducesMotion(const QString &kdeglobalsPath)
{
    QSettings kdeglobals(kdeglobalsPath, QSettings::IniFormat);
    bool ok = false;
    const double factor =
        kdeglobals.value(QStringLiteral("KDE/AnimationDurationFactor")).toDouble(&ok);
    // A missing or unreadable factor is no answer at all, which differs from an answer of false. A
    // factor of 0 gives true, 0.5 gives false.
    if (!ok)
        return std::nullopt;
    return factor <= 0.0;
}

std::optional<bool> DesktopMotion::portalReducesMotion(const QString &ns, const QString &key,
                                                       const QVariant &value)
{
    const QVariant plain = unwrapped(value);
    // The two settings point in opposite directions: reduced-motion 1 means less motion, whereas
    // enable-animations has to be false for that.
    if (ns == kAppearance && key == kReducedMotion && plain.canConvert<uint>())
        return plain.toUInt() == 1;
    if (ns == kGnomeInterface && key == kEnableAnimations && plain.userType() == QMetaType::Bool)
        return !plain.toBool();
    return std::nullopt;
}

void DesktopMotion::readPortal(const QString &ns, const QString &key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings,
                                                       QStringLiteral("Read"));
    call << ns << key;
    // Parented to this object, so an unanswered call goes away with it.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, ns, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        // Without a portal both reads fail; reacting only to the key that gsettings can also
        // answer starts that process once, not twice.
        if (reply.isError()) {
            // No portal, or one without this setting: GNOME's own setting stands in.
            if (key == kEnableAnimations)
                readGSettings();
            return;
        }
        set(ns + QLatin1Char('/') + key, portalReducesMotion(ns, key, reply.value().variant()));
    });
}

void DesktopMotion::readGSettings()
{
    // A process of its own, with the dconf client it loads: asked once the launch is over,
    // not beside the window's creation and the first listing on a busy machine. Nothing moves
    // before a recording starts.
    QTimer::singleShot(kGSettingsDelay, this, &DesktopMotion::startGSettings);
}

void DesktopMotion::startGSettings()
{
    // Without the tool this source simply gives no answer, and the flag rests on the others.
    if (QStandardPaths::findExecutable(QStringLiteral("gsettings")).isEmpty())
        return;
    auto *process = new QProcess(this);
    connect(process, &QProcess::finished, this, [this, process](int exitCode) {
        process->deleteLater();
        const QByteArray answer = process->readAllStandardOutput().trimmed();
        // Only a clean exit with exactly one of the two words counts. The output "false\n" is
        // trimmed to "false" and stored as a wish for less motion.
        if (exitCode == 0 && (answer == "true" || answer == "false"))
            set(QStringLiteral("gsettings"), answer == "false");
    });
    // A process that fails to start never emits finished, so it has to be deleted from here.
    connect(process, &QProcess::errorOccurred, process, &QObject::deleteLater);
    process->start(QStringLiteral("gsettings"),
                   {QStringLiteral("get"), kGnomeInterface, kEnableAnimations});
}

void DesktopMotion::settingChanged(const QString &ns, const QString &key, const QDBusVariant &value)
{
    // The portal announces changes of other settings too; those give no value and are skipped. The
    // key is built as in readPortal(), so the new answer replaces the one read at the start.
    if (const auto reduces = portalReducesMotion(ns, key, value.variant()))
        set(ns + QLatin1Char('/') + key, reduces);
}

void DesktopMotion::set(const QString &source, std::optional<bool> reduces)
{
    // No answer leaves an earlier one from the same source in place.
    if (!reduces)
        return;
    m_answers[source] = *reduces;
    // Recomputed from all sources, since one withdrawing its wish must not cancel another's: if
    // KDE says true and GNOME turns to false, the result stays true.
    bool reduce = false;
    for (bool answer : std::as_const(m_answers))
        reduce = reduce || answer;
    if (reduce == m_reduce)
        return;
    m_reduce = reduce;
    emit reduceMotionChanged();
}

} // namespace corvella
