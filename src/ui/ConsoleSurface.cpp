/*
 * Paints gradient, grain and bevel back to front in one pass; the texture and its requests come
 * from the base class.
 */
#include "ui/ConsoleSurface.h"

#include "ui/Palette.h"

#include <QLinearGradient>
#include <QPainter>

namespace corvella {

ConsoleSurface::ConsoleSurface(QQuickItem *parent) : GrainOverlay(parent)
{
    setGrainOpacity(kGrainOpacity);
}

void ConsoleSurface::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomLeft());
    gradient.setColorAt(0, Palette::consoleTop());
    gradient.setColorAt(1, Palette::consoleBottom());
    painter->fillRect(bounds, gradient);

    // Overlay blends with pixels already painted, so the gradient has to be down first, and the
    // bevel lines drawn afterwards stay free of grain.
    paintGrain(painter, QPainter::CompositionMode_Overlay);

    painter->fillRect(QRectF(0, 0, width(), 1), QColor::fromRgbF(1, 1, 1, 0.07f));
    painter->fillRect(QRectF(0, height() - 1, width(), 1), QColor::fromRgbF(0, 0, 0, 0.5f));
}

} // namespace corvella
