// What a screen reader hears of the messages under the header: each close button says which
// message it closes, read from the window's accessibility tree as an assistive tool reads it.
#include "ViewWindowFixture.h"

#include <QAccessible>
#include <QQuickItem>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

// The names of the shown buttons below `face` whose name starts with `prefix`.
void collectButtons(QAccessibleInterface *face, const QString &prefix, QStringList &names)
{
    if (!face || face->state().invisible)
        return;
    const QString name = face->text(QAccessible::Name);
    if (face->role() == QAccessible::Button && name.startsWith(prefix))
        names << name;
    for (int i = 0; i < face->childCount(); ++i)
        collectButtons(face->child(i), prefix, names);
}

using BannerNamesTest = ViewWindowTest;

} // namespace

TEST_F(BannerNamesTest, EachCloseButtonNamesTheMessageItCloses)
{
    list({app(10, "org.a", "Alpha")});
    QQuickItem *root = show("ContentView { anchors.fill: parent }", {640, 560});
    ASSERT_TRUE(root);
    struct Case {
        const char *message;
        const char *heard;
    };
    const Case cases[] = {
        {"Something failed.", "Dismiss: Something failed."},
        {"0.32 s of audio from Alpha was lost in 18 places and is silence in the file.",
         "Dismiss: 0.32 s of audio from Alpha…"},
        {"0.02 s of audio from Desk was lost at 0:45.", "Dismiss: 0.02 s of audio from Desk…"},
        {"  Beta\nplayed   no audio.", "Dismiss: Beta played no audio."},
    };
    state->setErrorMessage(QString::fromUtf8(cases[0].message));
    state->setSourceWarnings({QString::fromUtf8(cases[1].message),
                              QString::fromUtf8(cases[2].message),
                              QString::fromUtf8(cases[3].message)});
    QStringList heard;
    EXPECT_TRUE(spinUntil([&] {
        heard.clear();
        collectButtons(QAccessible::queryAccessibleInterface(window.get()), "Dismiss", heard);
        return heard.size() == 4;
    })) << heard.join(" | ").toStdString();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(heard.count(QString::fromUtf8(c.heard)), 1) << heard.join(" | ").toStdString();
    }
    EXPECT_TRUE(qml->warnings.isEmpty()) << qml->warnings.join("\n").toStdString();
}
