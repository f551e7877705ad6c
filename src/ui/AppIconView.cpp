/*
 * Loads an application icon asynchronously and paints it centred in the item. Completion of the
 * component or a later key change starts a reload, which clears the old icon, asks the shared
 * cache and stores the answer if it is still wanted.
 */
#include "ui/AppIconView.h"

#include "ui/AppIconCache.h"

#include <QPainter>
#include <QPointer>

namespace corvella {

AppIconView::AppIconView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AppIconView::~AppIconView()
{
    m_task.cancel();
}

void AppIconView::setPid(int pid)
{
    if (pid == m_pid)
        return;
    // A new pid alone loads nothing; the next reload reads it, so set it before the key.
    m_pid = pid;
    emit pidChanged();
}

void AppIconView::setIconKey(const QString &key)
{
    if (key == m_iconKey)
        return;
    m_iconKey = key;
    emit iconKeyChanged();
    if (isComponentComplete())
        reload();
}

void AppIconView::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    reload();
}

void AppIconView::reload()
{
    m_task.cancel();
    // Cancelling only sets a flag and the old coroutine still resumes, so this number is what
    // rejects its late result.
    const quint64 generation = ++m_generation;
    if (m_icon) {
        m_icon.reset();
        emit hasIconChanged();
        update();
    }
    if (m_iconKey.isEmpty())
        return;
    // The coroutine can outlive the item; this pointer turns null when the item is destroyed.
    QPointer<AppIconView> self(this);
    m_task = startTask([self, generation, pid = m_pid, key = m_iconKey]() -> Task<void> {
        std::optional<QImage> icon = co_await AppIconCache::shared().icon(pid, key);
        // A row that changed its key meanwhile shows the newer icon only.
        if (!self || self->m_generation != generation)
            co_return;
        self->m_icon = std::move(icon);
        emit self->hasIconChanged();
        self->update();
    });
}

void AppIconView::paint(QPainter *painter)
{
    if (!m_icon || m_icon->isNull())
        return;
    QSizeF size = m_icon->size();
    size.scale(width(), height(), Qt::KeepAspectRatio);
    // A 64x64 icon in a 40x20 item becomes 20x20, drawn at x 10, y 0.
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                        size.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, *m_icon);
}

} // namespace corvella
