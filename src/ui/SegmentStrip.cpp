/*
 * Turns a width, a level and a peak into segment positions, lit flags and zones. The layout takes
 * the segment count from the width first, and the other helpers work from that count.
 */
#include "ui/SegmentStrip.h"

#include <algorithm>
#include <cmath>

namespace corvella {

int SegmentStrip::count(double width)
{
    // The last segment needs no gap after it, so one gap is added: width 100 gives 103 / 8 =
    // 12.875, hence 12 segments.
    const double fitting = (width + kSegmentGap) / kPitch;
    // The cap keeps the conversion to int in range; NaN, infinite or negative widths become 0 and
    // then one segment.
    const int n = std::isfinite(fitting) && fitting > 0 ? int(std::min(fitting, 1.0e6)) : 0;
    return n >= 2 ? n : 1;
}

int SegmentStrip::litCount(float level, int count)
{
    return std::max(0, int(std::round(double(std::min(1.0f, level)) * count)));
}

int SegmentStrip::peakIndex(float peak, int count)
{
    // A full peak gives floor(count), one past the end, so it is held to the last index.
    return std::min(count - 1, int(std::floor(count * double(std::min(1.0f, peak)))));
}

SegmentStrip::Zone SegmentStrip::zone(int index, int count)
{
    // A single segment would otherwise divide by zero.
    const float denominator = count >= 3 ? float(count - 1) : 1.0f;
    const float position = float(index) / denominator;
    if (position > 0.85f)
        return Zone::red;
    if (position > 0.6f)
        return Zone::amber;
    return Zone::green;
}

std::vector<SegmentStrip::Segment> SegmentStrip::layout(double width, float level, float peak)
{
    const int segments = count(width);
    const int lit = litCount(level, segments);
    const int held = peakIndex(peak, segments);
    std::vector<Segment> result;
    result.reserve(size_t(segments));
    for (int i = 0; i < segments; ++i) {
        result.push_back({i * kPitch, i < lit || (peak > 0.02f && i == held), zone(i, segments)});
    }
    return result;
}

} // namespace corvella
