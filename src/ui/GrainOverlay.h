#pragma once

#include "support/Task.h"

#include <QImage>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace corvella {

// Fills its bounds with the grain texture of its pixel size, drawn without interpolation so
// that every texture pixel stays a crisp dot. Ignores the pointer; hidden from accessibility.
// Main thread.
class GrainOverlay : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        double grainOpacity READ grainOpacity WRITE setGrainOpacity NOTIFY grainOpacityChanged)
    Q_PROPERTY(bool hasTexture READ hasTexture NOTIFY textureChanged)

public:
    explicit GrainOverlay(QQuickItem *parent = nullptr);
    ~GrainOverlay() override;

    double grainOpacity() const { return m_grainOpacity; }
    void setGrainOpacity(double opacity);
    bool hasTexture() const { return m_texture.has_value(); }
    const std::optional<QImage> &texture() const { return m_texture; }

    void paint(QPainter *painter) override;

signals:
    void grainOpacityChanged();
    void textureChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void componentComplete() override;
    // Draws the grain over what the painter holds, with the given blend.
    void paintGrain(QPainter *painter, QPainter::CompositionMode mode) const;

private:
    void requestTextureIfNeeded();

    double m_grainOpacity = 1.0;
    std::optional<QImage> m_texture;
    QSizeF m_requestedSize{-1, -1};
    double m_requestedScale = -1;
    Task<void> m_textureTask;
};

} // namespace corvella
