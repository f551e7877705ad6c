// The toolkit's own texts under a German desktop: the buttons of Qt's dialogs speak the
// program's language too.
#include "GermanDesktop.h"
#include "QmlTestSupport.h"
#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>

using namespace corvella;
using namespace corvella::test;

namespace {

// Adds to the caller's list, depth first, only what can be seen. An item below a hidden parent is
// itself not visible to Qt Quick, so walking on into its children adds nothing.
void collectTexts(QQuickItem *item, QStringList &texts)
{
    const QVariant text = item->property("text");
    if (item->isVisible() && text.isValid() && !text.toString().isEmpty())
        texts << text.toString();
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts);
}

} // namespace

TEST(GermanToolkitTexts, TheStandardButtonsAreGerman)
{
    ASSERT_TRUE(germanDesktop);
    QmlTestEngine qml; // installs the translations
    for (const auto &[english, german] :
         {std::pair{"Open", "Öffnen"}, std::pair{"Cancel", "Abbrechen"},
          std::pair{"Save", "Speichern"}}) {
        // translate() hands back the English source when it finds no translation, so a missing
        // entry shows as "Open" instead of "Öffnen".
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", english).toStdString(), german);
    }
}

// Where the desktop offers Qt no folder chooser of its own, Qt Quick draws its own.
TEST(GermanToolkitTexts, TheFallbackFolderChoosersButtonsAreGerman)
{
    ASSERT_TRUE(germanDesktop);
    // Made before the window, so the translations are there when the dialog creates its buttons,
    // and destroyed after it, as locals go in reverse order.
    QmlTestEngine qml;
    auto window = qml.create<QQuickWindow>("import QtQuick\nimport QtQuick.Controls\n"
                                           "import QtQuick.Dialogs\n"
                                           "ApplicationWindow {\n"
                                           "    width: 640; height: 480\n"
                                           "    FolderDialog { id: chooser }\n"
                                           "    Component.onCompleted: chooser.open()\n"
                                           "}");
    ASSERT_TRUE(window);
    window->show();
    ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
    QStringList texts;
    ASSERT_TRUE(spinUntil([&] {
        // Each round collects afresh; otherwise texts from earlier rounds would pile up and stay
        // in the list after they had left the screen.
        texts.clear();
        // The fallback dialog is drawn inside this window, so its buttons are found below the
        // content item. "Abbrechen" is the sign that it has opened.
        collectTexts(window->contentItem(), texts);
        return texts.contains("Abbrechen");
    })) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Öffnen")) << texts.join(" | ").toStdString();
    // Catches a dialog that is only partly translated, with an English button beside the German
    // ones.
    EXPECT_FALSE(texts.contains("Open") || texts.contains("Cancel"))
        << texts.join(" | ").toStdString();
}
