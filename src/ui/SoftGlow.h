#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <map>
#include <utility>

namespace corvella {

// A soft coloured halo around a shape, blurred on the CPU and drawn as one image: it looks the
// same with every scene graph renderer, including the software one, which runs no shader effects,
// and it is painted again only when its shape, size, radius or colour changes. Each blurred
// picture is kept until the shape or size changes, so a halo that follows a level through a few
// radii blurs each of them once. The item's area should leave room for the radius around the
// shape. Main thread.
class SoftGlow : public QQuickPaintedItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY appearanceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY appearanceChanged)

public:
    explicit SoftGlow(QQuickItem *parent = nullptr);

    double radius() const { return m_radius; }
    void setRadius(double radius);
    const QColor &color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

signals:
    void appearanceChanged();

protected:
    // Draws the shape, opaque, into a painter whose origin is the item's top left.
    virtual void drawShape(QPainter &painter) const = 0;
    // The shape changed: every kept picture is stale.
    void changed();
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QImage blurred() const;

    double m_radius = 8;
    QColor m_color = Qt::white;
    // By radius and colour.
    std::map<std::pair<double, QRgb>, QImage> m_pictures;
};

// A glow around a shape centred in the item, which may be moved down (a shadow's offset).
class CentredGlow : public SoftGlow {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(
        double verticalOffset READ verticalOffset WRITE setVerticalOffset NOTIFY appearanceChanged)

public:
    using SoftGlow::SoftGlow;

    double verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(double offset);

protected:
    QPointF centre() const { return {width() / 2, height() / 2 + m_verticalOffset}; }

private:
    double m_verticalOffset = 0;
};

// The halo of a disc centred in the item.
class DiscGlow : public CentredGlow {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double discRadius READ discRadius WRITE setDiscRadius NOTIFY appearanceChanged)

public:
    using CentredGlow::CentredGlow;

    double discRadius() const { return m_discRadius; }
    void setDiscRadius(double radius);

protected:
    void drawShape(QPainter &painter) const override;

private:
    double m_discRadius = 16;
};

// The shadow of a rounded box centred in the item, such as a fader's handle.
class BoxGlow : public CentredGlow {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QSizeF boxSize READ boxSize WRITE setBoxSize NOTIFY appearanceChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY appearanceChanged)

public:
    using CentredGlow::CentredGlow;

    QSizeF boxSize() const { return m_boxSize; }
    void setBoxSize(QSizeF size);
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);

protected:
    void drawShape(QPainter &painter) const override;

private:
    QSizeF m_boxSize;
    double m_cornerRadius = 0;
};

// The halo of one line of text, centred in the item.
class TextGlow : public SoftGlow {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY appearanceChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY appearanceChanged)

public:
    using SoftGlow::SoftGlow;

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QFont &font() const { return m_font; }
    void setFont(const QFont &font);

protected:
    void drawShape(QPainter &painter) const override;

private:
    QString m_text;
    QFont m_font;
};

} // namespace corvella
