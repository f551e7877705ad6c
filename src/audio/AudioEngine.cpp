/*
 * Links audio nodes into a graph and runs it between capture and output. Links change only while
 * the engine is stopped; start() then prepares what feeds the main mixer, starts capture and gives
 * the output driver a callback that pulls the mixer block by block. When the output changes, the
 * driver's notice goes to the worker thread, where the engine stops itself and afterwards tells
 * its observers. The state flags, the links and the observers are guarded by m_mutex, and methods
 * ending in Locked expect the caller to hold it already.
 */
#include "audio/AudioEngine.h"

#include "audio/AudioDrivers.h"
#include "audio/EngineWorker.h"
#include "audio/PlayerNode.h"

#include <algorithm>
#include <set>
#include <utility>

namespace corvella {

namespace {

constexpr int32_t kCannotDoInCurrentContext = -10863;
constexpr int32_t kFailedInitialization = -10875;

} // namespace

AudioEngine::AudioEngine() : AudioEngine(nullptr) {}

AudioEngine::AudioEngine(std::shared_ptr<OutputDriver> output)
    : m_outputFormat(*AudioFormat::standard(48000, 2)), m_output(std::move(output)),
      m_alive(std::make_shared<bool>(true)), m_worker(std::make_unique<EngineWorker>())
{
}

AudioEngine::~AudioEngine()
{
    {
        // m_alive is cleared under the mutex because handleConfigurationChange() reads it under
        // the same mutex: a change still queued on the worker then returns without touching the
        // observers.
        std::lock_guard lock(m_mutex);
        *m_alive = false;
        stopLocked();
        m_observers.clear();
    }
    // Nodes are shared and may outlive the engine, so their raw back pointers must go. Taps are
    // removed while the worker still exists, since removeTap() calls into it; m_worker is cleared
    // as well, because a node destroyed later calls removeTap() again.
    for (auto &node : m_nodes) {
        node->removeTap(0);
        node->m_engine = nullptr;
    }
    // The worker's last pass runs the completions of what the players already finished.
    m_worker.reset();
    for (auto &node : m_nodes)
        node->m_worker = nullptr;
}

void AudioEngine::attach(const std::shared_ptr<AudioNode> &node)
{
    std::lock_guard lock(m_mutex);
    // A node that already has an engine, this one or another, is left where it is, so attaching
    // twice adds no second entry. Players are also registered with the worker.
    if (!node || node->m_engine == this)
        return;
    if (node->m_engine)
        return;
    node->m_engine = this;
    node->m_worker = m_worker.get();
    m_nodes.push_back(node);
    if (auto player = std::dynamic_pointer_cast<PlayerNode>(node))
        m_worker->addPlayer(player);
}

// Searches against the signal flow, from a node through its inputs. If A already feeds B,
// connect(B, A) asks whether B reaches A, finds A among B's inputs and refuses the loop. That
// refusal is also what makes this recursion end. A node reaches itself, so connecting it to itself
// is refused too.
bool AudioEngine::reaches(AudioNode *from, AudioNode *target) const
{
    if (from == target)
        return true;
    for (const auto &input : from->m_inputs)
        if (reaches(input.source.get(), target))
            return true;
    return false;
}

bool AudioEngine::connect(const std::shared_ptr<AudioNode> &source,
                          const std::shared_ptr<AudioNode> &destination,
                          std::optional<AudioFormat> format)
{
    std::lock_guard lock(m_mutex);
    if (!source || !destination || source->m_engine != this || destination->m_engine != this)
        return false;
    if (m_running || reaches(source.get(), destination.get()))
        return false;
    if (!format)
        format = source->m_outputFormat ? *source->m_outputFormat : m_outputFormat;
    // The old link is dropped even when the destination stays the same, so reconnecting a source
    // to the same mixer replaces its entry and its format instead of feeding it twice.
    if (auto previous = source->m_destination.lock())
        std::erase_if(previous->m_inputs,
                      [&](const AudioNode::Input &in) { return in.source == source; });
    // The replaced source has to forget its destination too; otherwise its next connect() would
    // look for a link that no longer exists.
    if (!destination->acceptsManyInputs()) {
        for (auto &old : destination->m_inputs)
            old.source->m_destination.reset();
        destination->m_inputs.clear();
    }
    destination->m_inputs.push_back({source, *format});
    source->m_destination = destination;
    // Remembered as the default for a later connect() of this source without a format.
    source->m_outputFormat = *format;
    // An effect passes its input's format on until it is itself connected onwards.
    if (!destination->acceptsManyInputs() && !destination->m_destination.lock())
        destination->m_outputFormat = *format;
    return true;
}

std::shared_ptr<MixerNode> AudioEngine::mainMixerNode()
{
    std::shared_ptr<MixerNode> mixer;
    {
        std::lock_guard lock(m_mutex);
        if (m_mainMixer)
            return m_mainMixer;
        mixer = std::make_shared<MixerNode>();
        mixer->m_outputFormat = m_outputFormat;
        m_mainMixer = mixer;
    }
    // attach() takes m_mutex itself and the mutex is not recursive, so the lock above has to end
    // before this call.
    attach(mixer);
    return mixer;
}

std::shared_ptr<InputNode> AudioEngine::inputNode()
{
    std::shared_ptr<InputNode> input;
    {
        std::lock_guard lock(m_mutex);
        if (m_inputNode)
            return m_inputNode;
        input = std::make_shared<InputNode>();
        m_inputNode = input;
    }
    attach(input);
    return input;
}

void AudioEngine::prepare()
{
    std::lock_guard lock(m_mutex);
    if (!m_running)
        prepareLocked();
}

// Walks upstream from the main mixer and prepares each node found once; attached nodes that do not
// feed the mixer are left alone. The set orders nodes by address, so a node cannot count on its
// inputs being prepared before it. Returns the first problem, or nothing on success, which
// includes an engine without a mixer.
std::optional<QString> AudioEngine::prepareLocked()
{
    if (!m_mainMixer)
        return std::nullopt;
    std::set<AudioNode *> reachable;
    std::vector<AudioNode *> pending{m_mainMixer.get()};
    while (!pending.empty()) {
        AudioNode *node = pending.back();
        pending.pop_back();
        if (!reachable.insert(node).second)
            continue;
        for (const auto &input : node->m_inputs)
            pending.push_back(input.source.get());
    }
    for (AudioNode *node : reachable)
        if (auto problem = node->prepareToRender(kMaxFramesPerRender))
            return problem;
    return std::nullopt;
}

void AudioEngine::openOutput()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    // The driver is made on first need and kept across stops, so start() after openOutput() uses
    // the same one.
    if (!m_output)
        m_output = AudioDrivers::makeOutput();
    if (!m_output)
        return;
    m_output->open(m_outputFormat);
    m_outputOpen = true;
}

void AudioEngine::start()
{
    std::lock_guard lock(m_mutex);
    if (m_running)
        return;
    // Preparation comes before anything is started, since the output's callback may not allocate.
    // Each later failure undoes what was started before it.
    if (auto problem = prepareLocked())
        throw AudioError(kFailedInitialization, *problem);
    if (m_inputNode) {
        if (auto error = m_inputNode->startCapture())
            throw *error;
    }
    // An engine that has only an input node runs without an output: capture starts and
    // m_outputRunning stays false.
    if (m_mainMixer) {
        if (!m_output)
            m_output = AudioDrivers::makeOutput();
        std::optional<AudioError> error;
        if (!m_output)
            error = AudioError(kCannotDoInCurrentContext, QStringLiteral("no audio output"));
        else
            error = m_output->start(
                m_outputFormat,
                [this](float *const *out, uint32_t frames, std::optional<int64_t> cycleTime) {
                    render(out, frames, cycleTime);
                },
                [this, alive = std::weak_ptr<bool>(m_alive)] {
                    if (alive.lock())
                        m_worker->post([this] { handleConfigurationChange(); });
                });
        // A failed start leaves m_outputOpen as it was, so stop() still ends an output that was
        // opened ahead.
        if (error) {
            if (m_inputNode)
                m_inputNode->stopCapture();
            throw *error;
        }
        // From here m_outputRunning stands for the driver's state instead of m_outputOpen, so
        // stopLocked() stops the driver once and not twice.
        m_outputRunning = true;
        m_outputOpen = false;
    }
    m_running = true;
}

void AudioEngine::stop()
{
    std::lock_guard lock(m_mutex);
    stopLocked();
}

void AudioEngine::stopLocked()
{
    // Covers an output that was opened but never started, which the m_running check below would
    // skip. The exchange clears the flag in either case.
    if (std::exchange(m_outputOpen, false) && !m_running && m_output)
        m_output->stop();
    if (!m_running)
        return;
    if (m_outputRunning && m_output)
        m_output->stop();
    m_outputRunning = false;
    if (m_inputNode)
        m_inputNode->stopCapture();
    m_running = false;
    m_worker->wake();
}

void AudioEngine::renderWhileStopped(uint32_t frames)
{
    std::lock_guard lock(m_mutex);
    if (m_running || !m_mainMixer || frames == 0)
        return;
    // No output renders now, so this thread is the render thread for the call.
    const uint32_t block = std::min(frames, kMaxFramesPerRender);
    // The samples land in scratch memory that each block overwrites; only the taps along the graph
    // keep anything. The mutex is held throughout, so start() cannot bring in a second render
    // thread meanwhile.
    std::vector<std::vector<float>> scratch(m_outputFormat.channelCount(),
                                            std::vector<float>(block));
    std::vector<float *> channels;
    for (auto &channel : scratch)
        channels.push_back(channel.data());
    // With 20000 frames the block is 8192 and the passes render 8192, 8192 and 3616 frames. No
    // cycle time is given, as nothing of this is played.
    for (uint32_t done = 0; done < frames; done += block)
        render(channels.data(), std::min(block, frames - done), std::nullopt);
}

bool AudioEngine::isRunning() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}

void AudioEngine::postToWorker(std::function<void()> job)
{
    m_worker->post(std::move(job));
}

AudioEngine::ObserverToken
AudioEngine::addConfigurationChangeObserver(ConfigurationObserver observer)
{
    std::lock_guard lock(m_mutex);
    // Tokens count up and are not reused, so removing an observer twice cannot take out a later
    // one.
    const ObserverToken token = m_nextToken++;
    m_observers.emplace(token, std::move(observer));
    return token;
}

void AudioEngine::removeConfigurationChangeObserver(ObserverToken token)
{
    std::lock_guard lock(m_mutex);
    m_observers.erase(token);
}

// Runs as a worker job, because it stops the driver, which the driver's own callback should not
// do. If several changes are queued, the first stops the engine and the rest find it stopped and
// return, so observers hear of it once.
void AudioEngine::handleConfigurationChange()
{
    std::vector<ConfigurationObserver> observers;
    {
        std::lock_guard lock(m_mutex);
        if (!*m_alive || !m_running)
            return;
        stopLocked();
        for (const auto &entry : m_observers)
            observers.push_back(entry.second);
    }
    // Called from a copy with the mutex released, so an observer may start the engine again or
    // remove itself without deadlocking. One removed after the copy was made is still called this
    // time.
    for (const auto &observer : observers)
        observer(*this);
}

void AudioEngine::render(float *const *out, uint32_t frames, std::optional<int64_t> cycleTime)
{
    float *block[PcmBuffer::kMaxChannelBuffers];
    const uint32_t channels = m_outputFormat.channelCount();
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frames - done, kMaxFramesPerRender);
        // The time of a later block is the call's time plus the frames already done. At 48000 Hz
        // the second block of a long request starts 8192 frames, or 170666666 ns, after the first.
        m_renderCycleTime = cycleTime;
        if (cycleTime)
            *m_renderCycleTime += int64_t(double(done) * 1e9 / m_outputFormat.sampleRate());
        for (uint32_t c = 0; c < channels; ++c)
            block[c] = out[c] + done;
        AudioNode::pullInput(*m_mainMixer, block, n);
        done += n;
    }
}

} // namespace corvella
