/*
 * Checks which application defaultFileManagerName names as the handler of folders, the type
 * inode/directory. Each test builds a small tree of mimeapps lists and desktop entries in a
 * temporary folder, then asks for the name through the fixture. Lists and entries are often added
 * between two questions, so the tests show which source wins over which as well as what a single
 * one gives.
 */
#include "platform/linux/DefaultFileManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace corvella;

namespace {

// A user and a system tree of config and data dirs.
class FakeXdg : public ::testing::Test {
protected:
    QTemporaryDir root;
    // Config dirs, data dirs and desktop names, with the user's dir before the system's because
    // the order decides precedence. `root` has to be declared first, since these paths are built
    // from it. "gnome" is what brings gnome-mimeapps.list into play.
    XdgDirs dirs{{root.filePath("home/config"), root.filePath("etc/xdg")},
                 {root.filePath("home/share"), root.filePath("usr/share")},
                 {"gnome"}};

    void write(const QString &relative, const QByteArray &text)
    {
        const QString path = root.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // `extra` goes after the Exec line, inside the same group, and has to bring its own line ends.
    void entry(const QString &relative, const QByteArray &name, const QByteArray &extra = {})
    {
        write(relative,
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=fm %U\n" + extra);
    }

    std::optional<QString> name(const QString &locale = "en_US")
    {
        return defaultFileManagerName(dirs, locale);
    }
};

} // namespace

TEST_F(FakeXdg, NamesTheDefaultHandlerOfFoldersInTheLocale)
{
    entry("usr/share/applications/org.gnome.Nautilus.desktop", "Files", "Name[de]=Dateien\n");
    // Another type stands before the wanted one, and the value ends with a semicolon, which must
    // not count as a further, empty entry.
    write("etc/xdg/mimeapps.list", "[Default Applications]\ntext/plain=gedit.desktop\n"
                                   "inode/directory=org.gnome.Nautilus.desktop;\n");
    EXPECT_EQ(name(), "Files");
    EXPECT_EQ(name("de_DE"), "Dateien");
}

TEST_F(FakeXdg, TheUsersChoiceAndTheDesktopsOwnListComeFirst)
{
    entry("usr/share/applications/org.gnome.Nautilus.desktop", "Files");
    entry("usr/share/applications/org.kde.dolphin.desktop", "Dolphin");
    entry("home/share/applications/thunar.desktop", "Thunar");
    // The lists are added from weakest to strongest: the system's data dir, then the desktop's own
    // list in the system config, then the user's config. Each answer must change without the
    // earlier files being removed.
    write("usr/share/applications/mimeapps.list",
          "[Default Applications]\ninode/directory=org.gnome.Nautilus.desktop\n");
    EXPECT_EQ(name(), "Files");
    write("etc/xdg/gnome-mimeapps.list",
          "[Default Applications]\ninode/directory=org.kde.dolphin.desktop\n");
    EXPECT_EQ(name(), "Dolphin");
    // Within one file the default wins over the added association, even though that comes first.
    // The spaces around the equals sign must be accepted as well.
    write("home/config/mimeapps.list",
          "[Added Associations]\ninode/directory=org.gnome.Nautilus.desktop\n"
          "[Default Applications]\ninode/directory = thunar.desktop\n");
    EXPECT_EQ(name(), "Thunar");
}

TEST_F(FakeXdg, SkipsDefaultsThatAreNotInstalledOrHidden)
{
    entry("usr/share/applications/nemo.desktop", "Nemo");
    entry("usr/share/applications/hidden.desktop", "Hidden", "Hidden=true\n");
    entry("usr/share/applications/kde-dolphin.desktop", "Dolphin");
    // The ids are tried from left to right: gone.desktop has no entry, hidden.desktop is marked
    // hidden, so nemo.desktop is the first that counts.
    write("home/config/mimeapps.list",
          "[Default Applications]\ninode/directory=gone.desktop;hidden.desktop;nemo.desktop\n");
    EXPECT_EQ(name(), "Nemo");

    // A user entry that hides the system's hides it for this lookup too; the one below wins.
    entry("home/share/applications/nemo.desktop", "Nemo", "Hidden=true\n");
    // The user's list now has no usable id left, so the search has to go on to the next list
    // instead of ending there.
    write("etc/xdg/mimeapps.list", "[Default Applications]\ninode/directory=kde-dolphin.desktop\n");
    EXPECT_EQ(name(), "Dolphin");
}

TEST_F(FakeXdg, FallsBackToAnAddedAssociationAndElseKnowsNone)
{
    EXPECT_EQ(name(), std::nullopt);
    write("etc/xdg/mimeapps.list", "[Default Applications]\ninode/directory=gone.desktop\n");
    EXPECT_EQ(name(), std::nullopt);
    // An entry in a subfolder has its path joined with dashes as its id, so kde/dolphin.desktop is
    // found as kde-dolphin.desktop.
    entry("usr/share/applications/kde/dolphin.desktop", "Dolphin");
    write("home/config/mimeapps.list",
          "[Added Associations]\ninode/directory=kde-dolphin.desktop;\n");
    EXPECT_EQ(name(), "Dolphin");
}
