#pragma once

#include "ui/GrainOverlay.h"

namespace corvella {

// The background of the console panels: a warm dark gradient, the grain blended over it, and a
// bevel of a light line at the top and a dark line at the bottom, painted as one flattened layer.
// Main thread.
class ConsoleSurface : public GrainOverlay {
    Q_OBJECT
    QML_ELEMENT

public:
    static constexpr double kGrainOpacity = 0.14;

    explicit ConsoleSurface(QQuickItem *parent = nullptr);

    void paint(QPainter *painter) override;
};

} // namespace corvella
