#include "ui/SoftGlow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvella {

namespace {

// One pass of a running-sum box blur over a line of `count` alpha values `stride` apart; `mean`
// maps a window's sum to its mean (a table: no division per value).
void boxBlurLine(uchar *line, int count, int stride, int radius, const std::vector<uchar> &mean,
                 std::vector<int> &scratch)
{
    scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i)
        scratch[size_t(i)] = line[i * stride];
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i)
        sum += scratch[size_t(i)];
    for (int i = 0; i < count; ++i) {
        line[i * stride] = mean[size_t(sum)];
        const int leaving = i - radius;
        const int entering = i + radius + 1;
        sum -= leaving >= 0 ? scratch[size_t(leaving)] : 0;
        sum += entering < count ? scratch[size_t(entering)] : 0;
    }
}

// Three box passes each way come close to a Gaussian of deviation `radius` / 2, which matches
// the halo of a drop shadow of that radius.
void blurAlpha(uchar *alpha, int width, int height, double radius)
{
    const int box = std::max(1, int(std::lround(radius / 2.0)));
    const int window = 2 * box + 1;
    std::vector<uchar> mean(size_t(255 * window + 1));
    for (size_t sum = 0; sum < mean.size(); ++sum)
        mean[sum] = uchar(int(sum) / window);
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxBlurLine(alpha + y * width, width, 1, box, mean, scratch);
        for (int x = 0; x < width; ++x)
            boxBlurLine(alpha + x, height, width, box, mean, scratch);
    }
}

} // namespace

SoftGlow::SoftGlow(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void SoftGlow::setRadius(double radius)
{
    if (radius == m_radius)
        return;
    m_radius = radius;
    emit appearanceChanged();
    update();
}

void SoftGlow::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit appearanceChanged();
    update();
}

void SoftGlow::changed()
{
    m_pictures.clear();
    emit appearanceChanged();
    update();
}

void SoftGlow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    if (newGeometry.size() != oldGeometry.size())
        m_pictures.clear();
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
}

void SoftGlow::paint(QPainter *painter)
{
    // A few radii and colours at most (a level's whole-pixel steps, recording or not); more
    // means values that do not come back, so the kept ones start afresh.
    constexpr size_t kKept = 32;
    const auto key = std::make_pair(m_radius, m_color.rgba());
    auto found = m_pictures.find(key);
    if (found == m_pictures.end()) {
        if (m_pictures.size() >= kKept)
            m_pictures.clear();
        found = m_pictures.emplace(key, blurred()).first;
    }
    if (!found->second.isNull())
        painter->drawImage(0, 0, found->second);
}

QImage SoftGlow::blurred() const
{
    const QSize size(int(std::ceil(width())), int(std::ceil(height())));
    if (size.isEmpty())
        return {};
    // Drawn where QPainter is fastest, then only its coverage (the alpha) is blurred.
    QImage glow(size, QImage::Format_ARGB32_Premultiplied);
    glow.fill(Qt::transparent);
    {
        QPainter shape(&glow);
        shape.setRenderHint(QPainter::Antialiasing);
        shape.setRenderHint(QPainter::TextAntialiasing);
        drawShape(shape);
    }
    const int pixels = size.width() * size.height();
    std::vector<uchar> alpha(static_cast<size_t>(pixels));
    auto *argb = reinterpret_cast<QRgb *>(glow.bits()); // no padding: 4-byte pixels
    for (int i = 0; i < pixels; ++i)
        alpha[size_t(i)] = uchar(qAlpha(argb[i]));
    blurAlpha(alpha.data(), size.width(), size.height(), m_radius);
    const QRgb colour = m_color.rgba();
    for (int i = 0; i < pixels; ++i) {
        const int coverage = qAlpha(colour) * alpha[size_t(i)] / 255;
        argb[i] = qPremultiply(qRgba(qRed(colour), qGreen(colour), qBlue(colour), coverage));
    }
    return glow;
}

void CentredGlow::setVerticalOffset(double offset)
{
    if (offset == m_verticalOffset)
        return;
    m_verticalOffset = offset;
    changed();
}

void DiscGlow::setDiscRadius(double radius)
{
    if (radius == m_discRadius)
        return;
    m_discRadius = radius;
    changed();
}

void DiscGlow::drawShape(QPainter &painter) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(centre(), m_discRadius, m_discRadius);
}

void BoxGlow::setBoxSize(QSizeF size)
{
    if (size == m_boxSize)
        return;
    m_boxSize = size;
    changed();
}

void BoxGlow::setCornerRadius(double radius)
{
    if (radius == m_cornerRadius)
        return;
    m_cornerRadius = radius;
    changed();
}

void BoxGlow::drawShape(QPainter &painter) const
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    QRectF box(QPointF(), m_boxSize);
    box.moveCenter(centre());
    painter.drawRoundedRect(box, m_cornerRadius, m_cornerRadius);
}

void TextGlow::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    changed();
}

void TextGlow::setFont(const QFont &font)
{
    if (font == m_font)
        return;
    m_font = font;
    changed();
}

void TextGlow::drawShape(QPainter &painter) const
{
    painter.setPen(Qt::black);
    painter.setFont(m_font);
    painter.drawText(QRectF(0, 0, width(), height()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
}

} // namespace corvella
