#pragma once

#include "audio/AudioEngine.h"
#include "audio/EqualizerUnit.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"

#include <memory>
#include <optional>

namespace corvella {

// One source of a recording's graph: a player, then a gain stage, into an input of the record
// mixer, in the source's own format (the mixer converts to its output's).
struct SourceStrip {
    // The highest volume a source can have: boost above unity goes no further than this.
    static constexpr float kMaxVolume = 1.5f;

    std::shared_ptr<PlayerNode> player;
    std::shared_ptr<EqualizerUnit> gain;

    // Attaches a new strip to the engine and connects it to the next input of the mixer, which is
    // attached already; an absent format is the standard 48000 Hz stereo. Not while the engine
    // renders.
    static SourceStrip add(AudioEngine &engine, const std::shared_ptr<MixerNode> &recordMixer,
                           const std::optional<AudioFormat> &format);

    // Attenuation through the player, boost above unity (up to +3.52 dB) through the gain stage;
    // a volume that is not a number plays at unity. Any thread.
    void setVolume(float volume) const { applyVolume(volume, *player, *gain); }
    static void applyVolume(float volume, PlayerNode &player, EqualizerUnit &gain);
};

} // namespace corvella
