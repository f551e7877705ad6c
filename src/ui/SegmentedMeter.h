#pragma once

#include "support/Task.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// The console meter: a strip of lit segments with a held peak, and a clip lamp that stays lit
// until 2.5 seconds after the last value at or above 0.98. Drawn again only when a segment or
// the lamp changes, from two strips (all lit, all unlit) painted once per size. Main thread.
class SegmentedMeter : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(float level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(float peak READ peak NOTIFY peakChanged)
    Q_PROPERTY(bool clipped READ clipped NOTIFY clippedChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY accessibleValueChanged)

public:
    static constexpr double kLampSize = 7;
    static constexpr double kLampSpacing = 8;
    static constexpr double kStripHeight = 10;
    static constexpr std::chrono::milliseconds kClipHold{2500};

    explicit SegmentedMeter(QQuickItem *parent = nullptr);
    ~SegmentedMeter() override;

    float level() const { return m_level; }
    // Takes a new level; from the second value on, a change of value moves the held peak and
    // may light the clip lamp.
    void setLevel(float level);
    // Darkens the meter at once: no level, no held peak, the clip lamp off (the signal ended).
    Q_INVOKABLE void clear();
    float peak() const { return m_peak; }
    bool clipped() const { return m_clipped; }
    // "<N> percent", then ", clipping" while the lamp is lit.
    QString accessibleValue() const;
    // The width left to the strip beside the lamp.
    double stripWidth() const;

    void paint(QPainter *painter) override;

signals:
    void levelChanged();
    void peakChanged();
    void clippedChanged();
    void accessibleValueChanged();

protected:
    void componentComplete() override;

private:
    // What the picture shows; a new level that leaves it alone is not drawn.
    struct Drawn {
        int lit = 0;
        int peak = -1; // the held segment, or -1 for none
        bool clipped = false;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn() const;
    void levelChangedValue(float value);
    void setClipped(bool clipped);
    void paintStrips(double scale);
    void drawSegments(QPainter *painter, const QImage &strip, int from, int to) const;

    float m_level = 0;
    float m_peak = 0;
    bool m_clipped = false;
    bool m_shown = false;
    QImage m_litStrip;
    QImage m_unlitStrip;
    double m_stripScale = 0;
    Task<void> m_clipResetTask;
};

} // namespace corvella
