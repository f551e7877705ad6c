/*
 * Builds a table of left and right gains, one entry per input channel in channel order, chosen by
 * the channel count alone.
 */
#include "audio/StereoFold.h"

#include <numbers>

namespace corvella {

std::vector<std::array<float, 2>> StereoFold::forChannelCount(uint32_t channels)
{
    constexpr float kSide = 1.0f;
    // About 0.707, half the power: a centre sent to both sides keeps its total power.
    constexpr auto kMinus3dB = float(std::numbers::sqrt2 / 2);
    constexpr std::array<float, 2> left{kSide, 0}, right{0, kSide};
    constexpr std::array<float, 2> centre{kMinus3dB, kMinus3dB}, none{0, 0};
    constexpr std::array<float, 2> surroundLeft{kMinus3dB, 0}, surroundRight{0, kMinus3dB};
    switch (channels) {
    case 2:
        return {left, right};
    case 6:
        return {left, right, centre, none, surroundLeft, surroundRight};
    case 8:
        return {left,         right,         centre,       none,
                surroundLeft, surroundRight, surroundLeft, surroundRight};
    default:
        // Mono lands here too, as one entry; zero channels give an empty table.
        return std::vector<std::array<float, 2>>(channels, {1.0f, 1.0f});
    }
}

} // namespace corvella
