#pragma once

#include <vector>

namespace corvella {

// The geometry and colours of the segmented meter's strip, as pure functions of the canvas
// width, the level and the held peak. Levels are linear amplitudes; above 1 counts as 1.
struct SegmentStrip {
    static constexpr double kSegmentWidth = 5;
    static constexpr double kSegmentGap = 3;
    static constexpr double kPitch = kSegmentWidth + kSegmentGap;

    enum class Zone { green, amber, red };

    struct Segment {
        double x = 0;
        bool lit = false;
        Zone zone = Zone::green;
    };

    // How many whole segments fit; never fewer than one.
    static int count(double width);
    // How many segments the level lights from the left (halves round up).
    static int litCount(float level, int count);
    static int peakIndex(float peak, int count);
    // The zone of segment `index`; the zone boundaries at 0.6 and 0.85 belong to the lower zone.
    static Zone zone(int index, int count);
    static std::vector<Segment> layout(double width, float level, float peak);
};

} // namespace corvella
