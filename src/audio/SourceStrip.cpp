/*
 * Puts a source's player and gain stage into the engine's graph, and splits one volume figure
 * between them so that at most one departs from unity.
 */
#include "audio/SourceStrip.h"

#include <algorithm>
#include <cmath>

namespace corvella {

SourceStrip SourceStrip::add(AudioEngine &engine, const std::shared_ptr<MixerNode> &recordMixer,
                             const std::optional<AudioFormat> &format)
{
    SourceStrip strip{std::make_shared<PlayerNode>(), std::make_shared<EqualizerUnit>(0)};
    engine.attach(strip.player);
    engine.attach(strip.gain);
    engine.connect(strip.player, strip.gain, format);
    engine.connect(strip.gain, recordMixer, format);
    return strip;
}

void SourceStrip::applyVolume(float volume, PlayerNode &player, EqualizerUnit &gain)
{
    // Infinity also plays at unity, not at full boost; NaN would fail the next comparison and
    // reach the logarithm.
    if (!std::isfinite(volume)) {
        player.setVolume(1.0f);
        gain.setGlobalGain(0.0f);
    } else if (volume <= 1.0f) {
        player.setVolume(std::max(volume, 0.0f));
        gain.setGlobalGain(0.0f);
    } else {
        player.setVolume(1.0f);
        // 1.25 gives about 1.94 dB; 2.0 is first cut to 1.5.
        gain.setGlobalGain(float(20.0 * std::log10(std::min(volume, kMaxVolume))));
    }
}

} // namespace corvella
