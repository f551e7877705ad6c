#include "ui/SegmentedMeter.h"

#include "ui/Palette.h"
#include "ui/SegmentStrip.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>

#include <algorithm>

namespace corvella {

SegmentedMeter::SegmentedMeter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitHeight(kStripHeight);
}

SegmentedMeter::~SegmentedMeter()
{
    m_clipResetTask.cancel();
}

void SegmentedMeter::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    m_shown = true;
}

void SegmentedMeter::setLevel(float level)
{
    const bool changed = level != m_level;
    const float peak = m_peak;
    m_level = level;
    // The first value is what the meter opens with, not a change of the signal.
    if (changed && m_shown)
        levelChangedValue(level);
    emit levelChanged();
    emit accessibleValueChanged();
    // The same picture is not drawn again: a silent meter costs no frames.
    if (changed || m_peak != peak)
        update();
}

void SegmentedMeter::levelChangedValue(float value)
{
    m_peak = std::max(value, m_peak - 0.03f);
    if (value >= 0.98f) {
        setClipped(true);
        m_clipResetTask.cancel();
        QPointer<SegmentedMeter> self(this);
        m_clipResetTask = startTask([self]() -> Task<void> {
            const bool slept = co_await sleepFor(kClipHold);
            if (slept && self)
                self->setClipped(false);
        });
    }
    if (value <= 0.001f && m_peak <= 0.04f)
        m_peak = 0;
    emit peakChanged();
}

void SegmentedMeter::setClipped(bool clipped)
{
    m_clipped = clipped;
    emit clippedChanged();
    emit accessibleValueChanged();
    update();
}

QString SegmentedMeter::accessibleValue() const
{
    const int percent = int(std::min(1.0f, m_level) * 100);
    QString text = tr("%1 percent").arg(percent);
    if (m_clipped)
        text += tr(", clipping");
    return text;
}

double SegmentedMeter::stripWidth() const
{
    return std::max(0.0, width() - kLampSpacing - kLampSize);
}

void SegmentedMeter::paint(QPainter *painter)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    const double stripTop = (height() - kStripHeight) / 2;
    const QColor unlit = QColor::fromRgbF(1, 1, 1, 0.08f);
    for (const auto &segment : SegmentStrip::layout(stripWidth(), m_level, m_peak)) {
        QColor color = unlit;
        if (segment.lit) {
            switch (segment.zone) {
            case SegmentStrip::Zone::red:
                color = Palette::signalRed();
                break;
            case SegmentStrip::Zone::amber:
                color = Palette::amber();
                break;
            case SegmentStrip::Zone::green:
                color = Palette::meterGreen();
                break;
            }
        }
        QPainterPath path;
        path.addRoundedRect(QRectF(segment.x, stripTop, SegmentStrip::kSegmentWidth, kStripHeight),
                            1, 1);
        painter->fillPath(path, color);
    }

    const QPointF lampCentre(width() - kLampSize / 2, height() / 2);
    if (m_clipped) {
        QRadialGradient glow(lampCentre, kLampSize / 2 + 3);
        QColor glowColor = Palette::signalRed();
        glowColor.setAlphaF(0.8f);
        glow.setColorAt(0.5, glowColor);
        glowColor.setAlphaF(0);
        glow.setColorAt(1, glowColor);
        painter->setPen(Qt::NoPen);
        painter->setBrush(glow);
        painter->drawEllipse(lampCentre, kLampSize / 2 + 3, kLampSize / 2 + 3);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_clipped ? Palette::signalRed() : QColor::fromRgbF(1, 1, 1, 0.1f));
    painter->drawEllipse(lampCentre, kLampSize / 2, kLampSize / 2);
}

} // namespace corvella
