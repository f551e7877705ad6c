#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvella {

// How each input channel reaches the two sides of a stereo mix, by the layout its channel
// count stands for (the order PipeWire gives those layouts): mono to both sides; stereo as it
// is; 5.1 (FL FR FC LFE SL SR) and 7.1 (FL FR FC LFE RL RR SL SR) by the usual downmix, centre
// and surrounds at -3 dB, the low-frequency channel left out; any other count is an interface
// of unpositioned inputs, each of which goes to both sides at its own level.
struct StereoFold {
    // {left gain, right gain} for each channel.
    static std::vector<std::array<float, 2>> forChannelCount(uint32_t channels);
};

} // namespace corvella
