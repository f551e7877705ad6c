#pragma once

#include "audio/AudioEngine.h"
#include "audio/ManualOutputDriver.h"
#include "audio/MixerNode.h"
#include "audio/PlayerNode.h"
#include "engine/BoundedBufferScheduler.h"
#include "engine/LostAudioLog.h"
#include "engine/RecordingEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace corvella::test {

// One live source as the recording engine plays it: buffers through a bounded scheduler into a
// player on the mixer, rendered by hand cycle by cycle, and what the mix lets be heard of it
// (its left channel).
struct LivePlayerRig {
    std::shared_ptr<ManualOutputDriver> output = std::make_shared<ManualOutputDriver>();
    AudioEngine engine{output};
    std::shared_ptr<MixerNode> mix = std::make_shared<MixerNode>();
    std::shared_ptr<PlayerNode> player = std::make_shared<PlayerNode>();
    std::shared_ptr<BoundedBufferScheduler> scheduler =
        std::make_shared<BoundedBufferScheduler>(player, RecordingEngine::kMaxPendingSourceBuffers);
    std::shared_ptr<LostAudioLog> lost = std::make_shared<LostAudioLog>();
    std::vector<float> heard;

    // False when the graph does not connect.
    bool start(double rate, const QString &sourceName,
               std::optional<std::chrono::nanoseconds> liveDelay = std::nullopt)
    {
        const AudioFormat stereo = *AudioFormat::standard(rate, 2);
        engine.attach(mix);
        if (!engine.connect(mix, engine.mainMixerNode(), stereo))
            return false;
        engine.attach(player);
        if (!engine.connect(player, mix, stereo))
            return false;
        player->setBacklogTarget(RecordingEngine::backlogTargetFrames(rate));
        if (liveDelay)
            player->setLiveDelay(*liveDelay);
        scheduler->setLostAudioLog(lost, sourceName);
        engine.start();
        player->play();
        return true;
    }

    void schedule(std::shared_ptr<PcmBuffer> buffer)
    {
        scheduler->schedule(std::move(buffer),
                            [](const QString &message) { ADD_FAILURE() << message.toStdString(); });
    }

    // Renders one cycle of `frames` at `time`; `handOn` runs `part` frames into it (0: before).
    template <typename HandOn>
    void renderCycle(uint32_t frames, uint32_t part, int64_t time, HandOn &&handOn)
    {
        m_left.resize(frames);
        m_right.resize(frames);
        float *head[] = {m_left.data(), m_right.data()};
        if (part > 0)
            output->pull(head, part, time);
        handOn();
        float *rest[] = {m_left.data() + part, m_right.data() + part};
        output->pull(rest, frames - part, time);
        heard.insert(heard.end(), m_left.begin(), m_left.end());
    }

private:
    std::vector<float> m_left, m_right;
};

// What was heard from the source's first frame up to a second before the end.
struct HeardSource {
    size_t first = 0;           // the first frame heard
    std::vector<size_t> clicks; // frames above half scale
    uint64_t silent = 0;        // frames of digital silence
};

inline HeardSource listen(const std::vector<float> &heard, size_t rate)
{
    HeardSource source;
    source.first =
        size_t(std::find_if(heard.begin(), heard.end(), [](float v) { return v != 0.0f; }) -
               heard.begin());
    const size_t end = heard.size() > rate ? heard.size() - rate : 0;
    for (size_t i = source.first; i < end; ++i) {
        if (heard[i] > 0.5f)
            source.clicks.push_back(i);
        source.silent += heard[i] == 0.0f;
    }
    return source;
}

} // namespace corvella::test
