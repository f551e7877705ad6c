#pragma once

#include "audio/AudioFormat.h"
#include "audio/AudioNode.h"
#include "audio/InputNode.h"
#include "audio/MixerNode.h"
#include "audio/OutputDriver.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvella {

class EngineWorker;

// An audio graph: nodes attached to it and connected into its main mixer, rendered by an output
// driver while it runs; an input node captures a device for its taps. Graph building, start
// and stop are control-side calls (any one thread at a time; they are serialised); the render
// path takes no locks and neither allocates nor frees.
class AudioEngine {
public:
    // Longest render block; a driver asking for more is served in several blocks.
    static constexpr uint32_t kMaxFramesPerRender = 8192;

    using ConfigurationObserver = std::function<void(AudioEngine &engine)>;
    using ObserverToken = uint64_t;

    // The output driver comes from AudioDrivers when the engine first starts.
    AudioEngine();
    explicit AudioEngine(std::shared_ptr<OutputDriver> output);
    ~AudioEngine();
    AudioEngine(const AudioEngine &) = delete;
    AudioEngine &operator=(const AudioEngine &) = delete;

    // A node belongs to one engine at a time.
    void attach(const std::shared_ptr<AudioNode> &node);

    // Feeds `source`'s output into `destination` in `format` (the source's current output format,
    // else the standard 48000 Hz stereo, when absent). A mixer destination takes another input;
    // other nodes replace theirs. An earlier connection of the source is broken. False when a
    // node is not attached, the engine runs, or the connection would close a loop.
    bool connect(const std::shared_ptr<AudioNode> &source,
                 const std::shared_ptr<AudioNode> &destination, std::optional<AudioFormat> format);

    // Made and attached on first use; its output is the engine's output.
    std::shared_ptr<MixerNode> mainMixerNode();
    // Made and attached on first use.
    std::shared_ptr<InputNode> inputNode();

    // The format the output driver renders: standard, 48000 Hz, stereo.
    const AudioFormat &outputFormat() const { return m_outputFormat; }

    // Allocates what rendering needs. Start prepares as well.
    void prepare();

    // Connects the output ahead of start, playing silence until then, so that streams made
    // meanwhile (captures) find the output's device running. Ended by stop(). Does nothing while
    // running.
    void openOutput();

    // Starts capture and output. Throws AudioError on failure, after which nothing runs. Does
    // nothing while running.
    void start();

    // Stops output and capture; players keep their queues. Safe when stopped.
    void stop();

    // Renders `frames` frames of the prepared graph while it is stopped, for its taps only (what
    // would have played is dropped): a graph that fell behind its live inputs while its output
    // was away catches up with them. Control side; does nothing while running.
    void renderWhileStopped(uint32_t frames);

    bool isRunning() const;

    // When the block being rendered begins to play (monotonic ns), if the output driver knows.
    // Render thread only.
    std::optional<int64_t> renderCycleTime() const { return m_renderCycleTime; }
    // Runs the job on the engine's worker, the thread that hands tapped audio on, after its
    // current pass. Any thread but the render thread.
    void postToWorker(std::function<void()> job);

    // Called when the output changed after the engine stopped itself, on a thread of the engine.
    ObserverToken addConfigurationChangeObserver(ConfigurationObserver observer);
    void removeConfigurationChangeObserver(ObserverToken token);

private:
    std::optional<QString> prepareLocked();
    void stopLocked();
    void render(float *const *out, uint32_t frames, std::optional<int64_t> cycleTime);
    void handleConfigurationChange();
    bool reaches(AudioNode *from, AudioNode *target) const;

    mutable std::mutex m_mutex;
    AudioFormat m_outputFormat;
    std::shared_ptr<OutputDriver> m_output;
    std::vector<std::shared_ptr<AudioNode>> m_nodes;
    std::shared_ptr<MixerNode> m_mainMixer;
    std::shared_ptr<InputNode> m_inputNode;
    bool m_running = false;
    bool m_outputRunning = false;
    bool m_outputOpen = false;                // opened ahead of a start
    std::optional<int64_t> m_renderCycleTime; // render thread only
    std::map<ObserverToken, ConfigurationObserver> m_observers;
    ObserverToken m_nextToken = 1;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<EngineWorker> m_worker;
};

} // namespace corvella
