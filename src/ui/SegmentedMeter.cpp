/*
 * Keeps a level, a decaying peak and a clip flag, and paints them as a segment strip beside a
 * lamp. A new level passes through the peak and clip logic, and a repaint is requested when the
 * resulting picture differs. Painting copies ranges out of two cached images, so their scale must
 * be settled before any range is drawn. The clip flag is switched off later by a cancellable task,
 * which a newer loud value replaces.
 */
#include "ui/SegmentedMeter.h"

#include "ui/Palette.h"
#include "ui/SegmentStrip.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace corvella {

SegmentedMeter::SegmentedMeter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitHeight(kStripHeight);
}

SegmentedMeter::~SegmentedMeter()
{
    // Ends the wait for the lamp along with the meter it would act on.
    m_clipResetTask.cancel();
}

void SegmentedMeter::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // Set only once QML has assigned the initial properties, so an opening level leaves the peak
    // and the lamp alone.
    m_shown = true;
}

void SegmentedMeter::setLevel(float level)
{
    if (level == m_level)
        return;
    // Taken before the level, peak or clip flag can change, for the comparison at the end.
    const Drawn before = drawn();
    // Truncated just as in the accessible text, so 0.502 to 0.508 stays at 50 and is not
    // announced.
    const int percentBefore = int(std::min(1.0f, m_level) * 100);
    m_level = level;
    // The first value is what the meter opens with, not a change of the signal.
    if (m_shown)
        levelChangedValue(level);
    emit levelChanged();
    if (int(std::min(1.0f, level) * 100) != percentBefore)
        emit accessibleValueChanged();
    // The same picture is not drawn again: a level that moves within a segment costs no frame.
    if (drawn() != before)
        update();
}

void SegmentedMeter::clear()
{
    m_clipResetTask.cancel();
    setClipped(false);
    // The peak goes first: the level change below then finds it at 0 and does not announce it a
    // second time.
    if (m_peak != 0) {
        m_peak = 0;
        emit peakChanged();
    }
    setLevel(0);
    // Needed even after the level change, which returns early if the level was already 0 and takes
    // its \"before\" picture with the peak already gone.
    update();
}

void SegmentedMeter::levelChangedValue(float value)
{
    const float peak = m_peak;
    // The peak rises at once but falls by at most 0.03 per changed value, not by time: from 0.50,
    // a value of 0.20 leaves 0.47.
    m_peak = std::max(value, m_peak - 0.03f);
    if (value >= 0.98f) {
        setClipped(true);
        // Drops the earlier countdown, so the hold starts again from this value.
        m_clipResetTask.cancel();
        // Becomes null if the meter is destroyed during the sleep, so the task tests it before
        // touching the meter.
        QPointer<SegmentedMeter> self(this);
        m_clipResetTask = startTask([self]() -> Task<void> {
            const bool slept = co_await sleepFor(kClipHold);
            if (slept && self)
                self->setClipped(false);
        });
    }
    // Near silence the tail is cut short: with value 0, a peak of 0.06 decays to 0.03 and then
    // goes straight to 0.
    if (value <= 0.001f && m_peak <= 0.04f)
        m_peak = 0;
    if (m_peak != peak)
        emit peakChanged();
}

void SegmentedMeter::setClipped(bool clipped)
{
    // Further loud values while the lamp is lit emit nothing and request no repaint here.
    if (clipped == m_clipped)
        return;
    m_clipped = clipped;
    emit clippedChanged();
    emit accessibleValueChanged();
    update();
}

SegmentedMeter::Drawn SegmentedMeter::drawn() const
{
    const int count = SegmentStrip::count(stripWidth());
    const int lit = SegmentStrip::litCount(m_level, count);
    // With 12 segments and level 0.5, segments 0 to 5 are lit; a peak of 0.8 holds segment 9,
    // while 0.45 falls on segment 5 and is dropped below.
    const int peak = m_peak > 0.02f ? SegmentStrip::peakIndex(m_peak, count) : -1;
    // A peak among the lit segments shows nothing of its own.
    return {lit, peak >= lit ? peak : -1, m_clipped};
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
    // The lamp and its spacing take 15 units; a narrower item yields 0, not a negative width.
    return std::max(0.0, width() - kLampSpacing - kLampSize);
}

void SegmentedMeter::paintStrips(double scale)
{
    const QSize pixels(int(std::ceil(stripWidth() * scale)), int(std::ceil(height() * scale)));
    // Both strips are made together with one size and scale, so checking one is enough.
    if (m_litStrip.size() == pixels && m_stripScale == scale)
        return;
    m_stripScale = scale;
    const double stripTop = (height() - kStripHeight) / 2;
    const QColor unlit = QColor::fromRgbF(1, 1, 1, 0.08f);
    for (QImage *strip : {&m_litStrip, &m_unlitStrip}) {
        *strip = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        strip->fill(Qt::transparent);
        QPainter painter(strip);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.scale(scale, scale);
        // Only the positions and zones are used here; the lit flags are ignored because each image
        // shows every segment in one state.
        for (const auto &segment : SegmentStrip::layout(stripWidth(), 1, 0)) {
            QColor color = unlit;
            if (strip == &m_litStrip) {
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
            path.addRoundedRect(
                QRectF(segment.x, stripTop, SegmentStrip::kSegmentWidth, kStripHeight), 1, 1);
            painter.fillPath(path, color);
        }
    }
}

// Segments [from, to) of a strip; each cut lies in the gap before a segment.
void SegmentedMeter::drawSegments(QPainter *painter, const QImage &strip, int from, int to) const
{
    const double left = from * SegmentStrip::kPitch;
    // The last segment has no gap after it, so the cut stops at the strip's edge: at width 93,
    // twelve segments end at 93, not 96.
    const double right = std::min(to * SegmentStrip::kPitch, stripWidth());
    // Empty ranges are normal, such as no lit segments or a peak right after the lit ones.
    if (right <= left)
        return;
    // The target is in item units and the source in image pixels, hence the scale on the source
    // only.
    painter->drawImage(
        QRectF(left, 0, right - left, height()), strip,
        QRectF(left * m_stripScale, 0, (right - left) * m_stripScale, strip.height()));
}

void SegmentedMeter::paint(QPainter *painter)
{
    // The transform's horizontal factor gives device pixels per item unit, which keeps the strips
    // sharp on scaled displays.
    paintStrips(painter->deviceTransform().m11());
    const Drawn now = drawn();
    const int count = SegmentStrip::count(stripWidth());
    drawSegments(painter, m_litStrip, 0, now.lit);
    // With 6 lit, peak 9 and 12 segments, the runs are lit 0 to 5, unlit 6 to 8, lit 9 and unlit
    // 10 to 11.
    if (now.peak >= 0) {
        drawSegments(painter, m_unlitStrip, now.lit, now.peak);
        drawSegments(painter, m_litStrip, now.peak, now.peak + 1);
        drawSegments(painter, m_unlitStrip, now.peak + 1, count);
    } else {
        drawSegments(painter, m_unlitStrip, now.lit, count);
    }

    painter->setRenderHint(QPainter::Antialiasing, true);
    const QPointF lampCentre(width() - kLampSize / 2, height() / 2);
    if (m_clipped) {
        // The glow reaches 3 units past the lamp. Its fade starts at half of 6.5, just inside the
        // lamp's 3.5 radius, so the disc drawn afterwards covers the solid middle.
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
