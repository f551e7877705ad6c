/*
 * Tracks whether an item's window is on screen by following the item from window to window and
 * listening to the current one. Both kinds of change end in one recomputation, which signals only
 * when the answer differs.
 */
#include "ui/ShownWindowWatch.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace corvella {

ShownWindowWatch::ShownWindowWatch(QObject *watched) : QObject(watched) {}

void ShownWindowWatch::start()
{
    QObject *object = parent();
    while (object && !qobject_cast<QQuickItem *>(object))
        object = object->parent();
    m_item = qobject_cast<QQuickItem *>(object);
    if (!m_item)
        return;
    // Delegates are made before they are put into a window.
    connect(m_item, &QQuickItem::windowChanged, this, &ShownWindowWatch::follow);
    // The item may already be in a window, in which case no change signal would come.
    follow(m_item->window());
}

void ShownWindowWatch::follow(QQuickWindow *window)
{
    // The window left behind must no longer trigger updates.
    disconnect(m_visibility);
    m_window = window;
    if (window)
        m_visibility =
            connect(window, &QWindow::visibilityChanged, this, &ShownWindowWatch::update);
    update();
}

void ShownWindowWatch::update()
{
    // An item without a window counts as hidden until it gets one.
    const bool shown =
        m_window && m_window->isVisible() && m_window->visibility() != QWindow::Minimized;
    if (shown == m_shown)
        return;
    m_shown = shown;
    emit shownChanged();
}

} // namespace corvella
