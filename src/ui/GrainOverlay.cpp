/*
 * Requests a grain texture matching the item's size and pixel ratio, keeps the answer and paints
 * it. Completion, resizing and scene or pixel ratio changes all lead to one request step, which
 * skips repeats. Subclasses can reuse the drawing step with another blend mode.
 */
#include "ui/GrainOverlay.h"

#include "ui/GrainTextureCache.h"

#include <QPainter>
#include <QPointer>
#include <QQuickWindow>

namespace corvella {

GrainOverlay::GrainOverlay(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

GrainOverlay::~GrainOverlay()
{
    m_textureTask.cancel();
}

void GrainOverlay::setGrainOpacity(double opacity)
{
    m_grainOpacity = opacity;
    emit grainOpacityChanged();
    update();
}

void GrainOverlay::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    requestTextureIfNeeded();
}

void GrainOverlay::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // Sizes set while the component is still being built are skipped; completion makes the request
    // with the final ones.
    if (isComponentComplete())
        requestTextureIfNeeded();
}

void GrainOverlay::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        requestTextureIfNeeded();
}

void GrainOverlay::requestTextureIfNeeded()
{
    const QSizeF size(width(), height());
    // Outside a window the ratio is taken as 1; entering one triggers another check.
    const double scale = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Both remembered values start at -1, so the first call gets past this test.
    if (size == m_requestedSize && scale == m_requestedScale)
        return;
    m_requestedSize = size;
    m_requestedScale = scale;
    // The earlier request is cancelled but its result, should it still arrive, is kept until the
    // newer one replaces it: the cache answers in order.
    m_textureTask.cancel();
    QPointer<GrainOverlay> self(this);
    m_textureTask = startTask([self, size, scale]() -> Task<void> {
        std::optional<QImage> texture =
            co_await GrainTextureCache::shared().cachedTexture(size.width(), size.height(), scale);
        // The item may have been destroyed while the texture was awaited.
        if (!self)
            co_return;
        self->m_texture = std::move(texture);
        emit self->textureChanged();
        self->update();
    });
}

void GrainOverlay::paintGrain(QPainter *painter, QPainter::CompositionMode mode) const
{
    if (!m_texture)
        return;
    // Saving and restoring keeps the blend mode and opacity from affecting what a subclass paints
    // next.
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->setCompositionMode(mode);
    painter->setOpacity(m_grainOpacity);
    painter->drawImage(QRectF(0, 0, width(), height()), *m_texture);
    painter->restore();
}

void GrainOverlay::paint(QPainter *painter)
{
    paintGrain(painter, QPainter::CompositionMode_SourceOver);
}

} // namespace corvella
