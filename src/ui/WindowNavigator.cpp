/*
 * Passes the views' requests to open a window on to the handler that was set last.
 */
#include "ui/WindowNavigator.h"

#include <QQmlEngine>

namespace corvella {

WindowNavigator &WindowNavigator::shared()
{
    static auto *navigator = new WindowNavigator;
    return *navigator;
}

WindowNavigator *WindowNavigator::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

void WindowNavigator::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void WindowNavigator::openWindow(const QString &identifier)
{
    // Calling an empty std::function throws, so a request without a handler is dropped here.
    if (m_handler)
        m_handler(identifier);
}

} // namespace corvella
