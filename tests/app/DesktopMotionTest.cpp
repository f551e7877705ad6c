/*
 * Checks how the desktop's wish for less motion is read from portal settings, from a KDE
 * configuration file and from GNOME's gsettings. The first two tests pass values to static
 * functions, where an empty optional means that the setting gives no answer. The last test builds
 * a whole object without a bus and puts a fake gsettings first on the PATH.
 */
#include "app/DesktopMotion.h"

#include "support/TestUtil.h"

#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvella;
using namespace std::chrono_literals;

// The two settings point in opposite directions: reduced-motion asks for less motion with 1,
// enable-animations with false.
TEST(DesktopMotion, ReadsTheWishForLessMotionFromEachPortalSetting)
{
    const QString appearance = "org.freedesktop.appearance";
    const QString gnome = "org.gnome.desktop.interface";
    const struct {
        QString ns, key;
        QVariant value;
        std::optional<bool> reduces;
    } cases[] = {
        {appearance, "reduced-motion", QVariant(uint(1)), true},
        {appearance, "reduced-motion", QVariant(uint(0)), false},
        {gnome, "enable-animations", QVariant(false), true},
        {gnome, "enable-animations", QVariant(true), false},
        // Read answers with the value in one variant more.
        {gnome, "enable-animations", QVariant::fromValue(QDBusVariant(QVariant(false))), true},
        {gnome, "enable-animations", QVariant(QStringLiteral("no")), std::nullopt},
        {appearance, "color-scheme", QVariant(uint(1)), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopMotion::portalReducesMotion(c.ns, c.key, c.value), c.reduces)
            << c.ns.toStdString() << " " << c.key.toStdString();
}

TEST(DesktopMotion, KdeAsksForLessMotionWithAnAnimationFactorOfZero)
{
    QTemporaryDir dir;
    const struct {
        QByteArray text;
        std::optional<bool> reduces;
    } cases[] = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nSingleClick=false\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const QString path = dir.filePath("kdeglobals");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        // Closing writes out the buffered text, so the function under test reads the complete
        // file.
        file.close();
        EXPECT_EQ(DesktopMotion::kdeReducesMotion(path), c.reduces) << c.text.toStdString();
    }
}

// Without a settings portal GNOME's own setting is asked through gsettings, a process of its
// own: not while the program starts (beside the window's creation and the first listing), but
// soon after, and its answer is taken.
TEST(DesktopMotion, AsksGSettingsOnlyOnceTheLaunchIsOverAndTakesItsAnswer)
{
    QTemporaryDir bin;
    const QString asked = bin.filePath("asked");
    QFile script(bin.filePath("gsettings"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The fake leaves a marker file whenever it runs, and prints false only when its third
    // argument is the key, as in "gsettings get <schema> <key>".
    script.write(
        QStringLiteral("#!/bin/sh\ntouch '%1'\n[ \"$3\" = enable-animations ] && echo false\n")
            .arg(asked)
            .toUtf8());
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The fake's folder comes first to hide a real gsettings; the old entries stay because the
    // script needs touch.
    qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

    // No connection of this name was opened, so the bus is disconnected and no portal can answer.
    DesktopMotion motion(QDBusConnection(QStringLiteral("no bus")));
    test::spinFor(500ms);
    EXPECT_FALSE(QFile::exists(asked)) << "gsettings ran during the launch";
    EXPECT_TRUE(test::spinUntil([&] { return motion.reduceMotion(); }, 10s));
    EXPECT_TRUE(QFile::exists(asked));
    // The environment belongs to the whole process, so later tests would otherwise still find the
    // fake's folder in it.
    qputenv("PATH", path);
}
