#include "app/DesktopMotion.h"

#include <QDBusVariant>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvella;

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
        file.close();
        EXPECT_EQ(DesktopMotion::kdeReducesMotion(path), c.reduces) << c.text.toStdString();
    }
}
