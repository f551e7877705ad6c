#pragma once

#include "audio/AudioFormat.h"
#include "audio/NodeTap.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace corvella {

class AudioEngine;
class EngineWorker;
class PlayerNode;

// A node of an engine's graph: it renders its one output bus from its inputs, and may carry one
// tap on that bus. Nodes are made by the caller, attached to one engine and connected before
// the engine starts.
//
// Graph operations (attach, connect, taps) come from the engine's control side: one thread at
// a time, never the render thread.
class AudioNode : public std::enable_shared_from_this<AudioNode> {
public:
    using TapBlock = NodeTap::Block;

    virtual ~AudioNode();
    AudioNode(const AudioNode &) = delete;
    AudioNode &operator=(const AudioNode &) = delete;

    // The format of the output bus: the format of its connection, once connected.
    std::optional<AudioFormat> outputFormat(uint32_t bus = 0) const;

    // Hands the output of `bus` on to `block` in buffers of exactly `framesPerBuffer` frames,
    // on a thread of the engine that is neither the caller's nor the render thread. The buffers
    // are in the standard layout at the bus's rate and channel count; `format`, if given, must
    // match that rate and channel count. Replaces an earlier tap. False if the bus does not
    // exist, the node is not attached, the size is 0 or the format does not match.
    bool installTap(uint32_t bus, uint32_t framesPerBuffer, std::optional<AudioFormat> format,
                    TapBlock block);

    // Like removeTap, but first the block receives everything the tap still holds, the last of
    // it as a shorter buffer. Control side, never the tap's own block.
    void finishTap(uint32_t bus);

    // When it returns, the tap's block is not called again (unless this runs inside that block,
    // where the current call finishes first). Safe without a tap.
    void removeTap(uint32_t bus);

    // The live player (see PlayerNode::setBacklogTarget) whose output reaches this node's
    // through single-input nodes; nullptr if there is none. Control side.
    virtual PlayerNode *livePlayer();

protected:
    AudioNode() = default;

    struct Input {
        std::shared_ptr<AudioNode> source;
        AudioFormat format;
    };

    // How many inputs the node takes; a mixer takes any number.
    virtual bool acceptsManyInputs() const { return false; }

    // Allocates what rendering needs for cycles of up to `maxFrames` frames, and checks the
    // formats. Control side, before the render thread runs.
    virtual std::optional<QString> prepareToRender(uint32_t maxFrames);

    // Writes `frames` frames (at most the prepared maximum) of the output format into one
    // buffer per channel. Render thread only.
    virtual void render(float *const *out, uint32_t frames) = 0;

    // Renders and feeds the tap. Render thread only.
    void pull(float *const *out, uint32_t frames);

    // Which frames of the cycle just rendered go to the tap: [first, second). Render thread
    // only.
    virtual std::pair<uint32_t, uint32_t> tappedFrames(uint32_t frames) { return {0, frames}; }

    // Renders another node of the graph (an input). Render thread only.
    static void pullInput(AudioNode &node, float *const *out, uint32_t frames)
    {
        node.pull(out, frames);
    }

    // Feeds the tap with audio made outside the render path (captured input), captured in the
    // graph cycle that began at `cycleTime` when known, after `missedBefore` frames that never
    // came. Capture thread.
    void feedTap(const float *const *channels, uint32_t channelCount, uint32_t frames,
                 std::optional<int64_t> cycleTime = std::nullopt, uint64_t missedBefore = 0);

    // Control side, before the render thread runs.
    void setOutputFormat(std::optional<AudioFormat> format) { m_outputFormat = format; }

    const std::vector<Input> &inputs() const { return m_inputs; }
    // See AudioEngine::renderCycleTime. Render thread only.
    std::optional<int64_t> renderCycleTime() const;
    EngineWorker *worker() const { return m_worker; }

private:
    friend class AudioEngine;

    AudioEngine *m_engine = nullptr;
    EngineWorker *m_worker = nullptr;
    std::optional<AudioFormat> m_outputFormat;
    std::vector<Input> m_inputs;
    std::weak_ptr<AudioNode> m_destination;
    std::shared_ptr<NodeTap> m_tapOwner;
    std::atomic<NodeTap *> m_tap{nullptr};
};

} // namespace corvella
