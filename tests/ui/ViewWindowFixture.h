#pragma once

#include "QmlTestSupport.h"
#include "session/AppStateFixture.h"
#include "ui/ViewContext.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>

namespace corvella::test {

// Every item at or below `root` with this object name, depth first.
inline void collectItemsNamed(QQuickItem *item, const QString &name, QList<QQuickItem *> &found)
{
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem *child : item->childItems())
        collectItemsNamed(child, name, found);
}

inline QList<QQuickItem *> itemsNamed(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    collectItemsNamed(root, name, found);
    return found;
}

inline QQuickItem *itemNamed(QQuickItem *root, const QString &name)
{
    const auto found = itemsNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

// The views in a real (offscreen) window over an application state with fake engines.
class ViewWindowTest : public AppStateTest {
protected:
    std::unique_ptr<QmlTestEngine> qml;
    std::unique_ptr<QQuickWindow> window;

    void SetUp() override
    {
        AppStateTest::SetUp();
        settings->setHasCompletedOnboarding(true);
        ViewContext::shared().install(state.get(), &timer, settings.get());
        qml = std::make_unique<QmlTestEngine>();
    }

    void TearDown() override
    {
        window.reset();
        qml.reset();
        ViewContext::shared().install(nullptr, nullptr, nullptr);
        AppStateTest::TearDown();
    }

    // Shows `content` inside an application window of this size; its content item, or null.
    QQuickItem *show(const QByteArray &content, QSize size)
    {
        window = qml->create<QQuickWindow>(
            "import QtQuick\nimport QtQuick.Controls\nimport Corvella.Ui\nApplicationWindow {\n" +
            content + "\n}");
        if (!window)
            return nullptr;
        window->resize(size);
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        return window->contentItem();
    }
};

} // namespace corvella::test
