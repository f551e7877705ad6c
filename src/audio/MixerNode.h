#pragma once

#include "audio/AudioNode.h"
#include "audio/BacklogLock.h"
#include "audio/RateConverter.h"
#include "audio/StereoFold.h"
#include "audio/VariableRateReader.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace corvella {

// Sums any number of inputs into its output format. Each input is converted first: its rate
// with libsoxr, its channels by spreading mono to every channel, averaging down to mono,
// folding onto stereo by the layout its channel count stands for (StereoFold), or else
// folding channel by channel. A live player's input is read at the rate that
// holds its backlog at its target (see BacklogLock), so a source on another clock neither runs
// dry nor piles up.
class MixerNode : public AudioNode {
public:
    MixerNode();
    ~MixerNode() override;

    // 0...1, applied to the sum (and so seen by a tap on the output). Any thread.
    void setOutputVolume(float volume);
    float outputVolume() const { return m_outputVolume.load(std::memory_order_relaxed); }

protected:
    bool acceptsManyInputs() const override { return true; }
    std::optional<QString> prepareToRender(uint32_t maxFrames) override;
    void render(float *const *out, uint32_t frames) override;

private:
    struct Lane {
        AudioNode *source = nullptr;
        std::optional<AudioFormat> format; // the input's
        uint32_t channels = 0;
        std::vector<std::vector<float>> scratch;
        std::vector<float *> pointers;
        // Onto a stereo output from another channel count.
        std::vector<std::array<float, 2>> fold;
        PlayerNode *livePlayer = nullptr;
        std::unique_ptr<VariableRateReader> reader;
        std::optional<BacklogLock> backlogLock;
        std::unique_ptr<RateConverter> converter;

        // The input at its own rate. Render thread.
        void read(float *const *out, uint32_t frames);
    };

    // A lane for `input`, or why there can be none.
    static std::variant<std::unique_ptr<Lane>, QString>
    makeLane(const Input &input, const AudioFormat &output, uint32_t maxFrames);
    // The lane prepared earlier for the same input in the same format, if any.
    std::unique_ptr<Lane> takeLane(const Input &input);

    std::atomic<float> m_outputVolume{1.0f};
    std::vector<std::unique_ptr<Lane>> m_lanes;
    // What the lanes were made for: the output format and the longest cycle.
    std::optional<std::pair<AudioFormat, uint32_t>> m_preparedFor;
};

} // namespace corvella
