#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

namespace corvella {

// Whether the desktop asks for less motion. Read from the settings portal (the appearance
// namespace's reduced-motion, and GNOME's enable-animations, which the GNOME portal passes on),
// from gsettings where no portal answers, and from KDE's AnimationDurationFactor in kdeglobals.
// Any one of them asking is enough. Follows the portal's changes. Main thread.
class DesktopMotion : public QObject {
    Q_OBJECT

public:
    explicit DesktopMotion(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject *parent = nullptr);

    bool reduceMotion() const { return m_reduce; }

    // KDE's answer in a kdeglobals file: an animation speed factor of 0 means no animations.
    static std::optional<bool> kdeReducesMotion(const QString &kdeglobalsPath);
    // The portal's value of one of the two settings as a wish for less motion.
    static std::optional<bool> portalReducesMotion(const QString &ns, const QString &key,
                                                   const QVariant &value);

signals:
    void reduceMotionChanged();

private slots:
    void settingChanged(const QString &ns, const QString &key, const QDBusVariant &value);

private:
    void readPortal(const QString &ns, const QString &key);
    void readGSettings();
    void startGSettings();
    void set(const QString &source, std::optional<bool> reduces);

    static constexpr std::chrono::milliseconds kGSettingsDelay{1500};

    QDBusConnection m_bus;
    QHash<QString, bool> m_answers;
    bool m_reduce = false;
};

} // namespace corvella
