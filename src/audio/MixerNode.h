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

    // The tap then begins with the first frame of the first live input to play: before it the
    // mix is only the wait for the sources' first audio, which none of them captured. If none
    // plays within `maxWaitFrames`, it begins with the frames waited (leadingSilence()).
    // Control side, before the engine starts.
    void tapFromFirstLiveFrame(uint64_t maxWaitFrames)
    {
        m_maxWaitFrames = maxWaitFrames;
        m_tapBegan.store(false);
        m_tapState.store(TapState::waitingForFirst);
    }
    // The tap then ends with the cycle in which the live inputs have played all they were
    // given (the last of it with their last sound), and receives nothing more. Any thread.
    void endTapOnceDrained() { m_endRequested.store(true); }
    // From now on, until the end is asked for, cycles in which every live input has run dry
    // are held back as well, and handed on only if sound follows: the moments the captures
    // take to stop are not part of the recording. Any thread.
    void holdBackDrainedCycles() { m_holdingDrained.store(true); }
    // Any thread.
    bool tapEnded() const { return m_tapState.load() == TapState::ended; }
    bool tapBegan() const { return m_tapBegan.load(); }
    // Frames rendered while the tap waited that belong before its first: all of them once no
    // live input played in time (or the tap ended first), otherwise none. Any thread; set
    // before the tap receives its first frame.
    uint64_t leadingSilence() const { return m_leadingSilence.load(); }
    // Frames rendered before the tap's first frame. Any thread, once the tap began.
    uint64_t framesBeforeTap() const { return m_framesBeforeTap.load(); }

protected:
    bool acceptsManyInputs() const override { return true; }
    std::optional<QString> prepareToRender(uint32_t maxFrames) override;
    void render(float *const *out, uint32_t frames) override;
    std::pair<uint32_t, uint32_t> tappedFrames(uint32_t) override { return m_tapped; }

private:
    enum class TapState { open, waitingForFirst, ended };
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

    // Which frames of the cycle just rendered the tap receives. Render thread only.
    std::pair<uint32_t, uint32_t> tapWindow(std::optional<uint32_t> firstLive,
                                            const float *const *out, uint32_t frames);
    bool liveInputsDrained() const;
    // Hands on the silence held back so far, then holds back `frames`. Render thread only.
    void holdBackSilence(uint32_t frames);

    std::atomic<float> m_outputVolume{1.0f};
    std::vector<std::unique_ptr<Lane>> m_lanes;
    std::atomic<TapState> m_tapState{TapState::open};
    std::atomic<bool> m_endRequested{false};
    std::atomic<bool> m_holdingDrained{false};
    std::atomic<bool> m_tapBegan{true};
    std::atomic<uint64_t> m_leadingSilence{0};
    std::atomic<uint64_t> m_framesBeforeTap{0};
    uint64_t m_maxWaitFrames = 0;
    uint64_t m_waited = 0; // render thread
    std::pair<uint32_t, uint32_t> m_tapped{0, 0};
    static constexpr int kMaxTailCycles = 3;
    // Frames the cubic reader's output lags behind what it read.
    static constexpr uint32_t kReaderLag = 3;
    uint32_t m_livePlayed = 0;  // render thread
    int m_drainedCycles = 0;    // since the end was asked for
    int m_dryCycles = 0;        // in a row, every live input drained
    uint64_t m_heldSilence = 0; // render thread
    // What the lanes were made for: the output format and the longest cycle.
    std::optional<std::pair<AudioFormat, uint32_t>> m_preparedFor;
};

} // namespace corvella
