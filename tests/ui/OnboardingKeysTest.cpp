// The welcome tour by keyboard alone, in a real window: Return presses the focused button or
// the step's default, and a step's change leaves the focus on a button that can be pressed.
#include "capture/SystemAudioTapProbe.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/OnboardingModel.h"
#include "ui/QmlTestSupport.h"
#include "ui/ViewContext.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::test;
using namespace std::chrono_literals;

namespace {

class AllowingProbe final : public SystemAudioTapProbe {
public:
    void probe() override {}
};

class OnboardingKeysTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.ini")};
    QmlTestEngine qml;
    std::unique_ptr<QQuickWindow> window;
    QQuickItem *view = nullptr;
    OnboardingModel *model = nullptr;

    void SetUp() override
    {
        OnboardingModel::setDefaultProbeFactory([] { return std::make_shared<AllowingProbe>(); });
        ViewContext::shared().install(nullptr, nullptr, &settings);
        // As the tour's window holds it.
        window =
            qml.create<QQuickWindow>("import QtQuick\nimport QtQuick.Controls\n"
                                     "import Corvella.Ui\nApplicationWindow {\n"
                                     "    width: 520; height: 560\n"
                                     "    OnboardingView { objectName: \"tour\"; focus: true }\n"
                                     "}");
        ASSERT_TRUE(window);
        window->show();
        window->requestActivate();
        ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
        view = window->findChild<QQuickItem *>("tour");
        ASSERT_TRUE(view);
        model = qvariant_cast<OnboardingModel *>(view->property("model"));
        ASSERT_TRUE(model);
    }
    void TearDown() override
    {
        window.reset();
        ViewContext::shared().install(nullptr, nullptr, nullptr);
        OnboardingModel::setDefaultProbeFactory(nullptr);
    }

    void press(Qt::Key key)
    {
        QTest::keyClick(window.get(), key);
        spinFor(20ms); // lets a step's change hand the focus on
    }
    std::string focused() const
    {
        QQuickItem *item = window->activeFocusItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    // The focused item is a button the user can see and press.
    bool focusOnAUsableButton() const
    {
        QQuickItem *item = window->activeFocusItem();
        return item && item != view && item->isVisible() && item->isEnabled() &&
               item->metaObject()->indexOfSignal("clicked()") >= 0;
    }
};

} // namespace

TEST_F(OnboardingKeysTest, ReturnAndEnterWalkTheWholeTour)
{
    QSignalSpy dismissed(view, SIGNAL(dismissRequested()));
    press(Qt::Key_Return);
    EXPECT_EQ(model->step(), 1);
    EXPECT_EQ(focused(), "forwardButton");
    press(Qt::Key_Enter);
    EXPECT_EQ(model->step(), 2);
    EXPECT_TRUE(focusOnAUsableButton()) << focused();
    // The permission step's default asks for access; once granted, Return moves on.
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "granted"; }));
    spinFor(20ms);
    EXPECT_EQ(model->step(), 2);
    EXPECT_EQ(focused(), "forwardButton");
    press(Qt::Key_Return);
    EXPECT_EQ(model->step(), 3);
    EXPECT_EQ(focused(), "startUsingButton");
    press(Qt::Key_Return);
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}

TEST_F(OnboardingKeysTest, ReturnPressesTheButtonTabbedTo)
{
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    ASSERT_EQ(model->step(), 2);
    // From the step's own button to the navigation: Back, then Continue (Skip here).
    struct Case {
        const char *target;
        int stepAfter;
    };
    for (const Case &c : {Case{"backButton", 1}, Case{"forwardButton", 2}}) {
        SCOPED_TRACE(c.target);
        for (int tabs = 0; tabs < 8 && focused() != c.target; ++tabs)
            press(Qt::Key_Tab);
        ASSERT_EQ(focused(), c.target);
        EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool());
        press(Qt::Key_Return);
        EXPECT_EQ(model->step(), c.stepAfter);
        EXPECT_TRUE(focusOnAUsableButton()) << focused();
    }
    // Continue pressed with Space on the step before the last leaves the focus on the last
    // step's button, shown.
    press(Qt::Key_Return);
    ASSERT_EQ(model->step(), 2);
    if (model->permissionStatus() == "unknown") {
        press(Qt::Key_Return);
        ASSERT_TRUE(spinUntil([&] { return model->permissionStatus() == "granted"; }));
        spinFor(20ms);
    }
    for (int tabs = 0; tabs < 8 && focused() != "forwardButton"; ++tabs)
        press(Qt::Key_Tab);
    ASSERT_EQ(focused(), "forwardButton");
    press(Qt::Key_Space);
    EXPECT_EQ(model->step(), 3);
    EXPECT_EQ(focused(), "startUsingButton");
    EXPECT_TRUE(window->activeFocusItem()->property("visualFocus").toBool());
    EXPECT_TRUE(qml.warnings.isEmpty()) << qml.warnings.join('\n').toStdString();
}
