#pragma once

// A two-channel capture stream of the probe's own that nothing links (input_FL and input_FR are
// linked by hand), running from before the first recording to after the last, so that its links
// never move anything between drivers while a recording runs. Every cycle is kept in memory; it
// counts the cycles it missed (a gap in the graph's clock) and the process calls that came late
// (more than one cycle waiting), so that a window it was disturbed in can be refused.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct pw_thread_loop;

namespace corvella::e2e {

class ProbeCapture {
public:
    // Room for `seconds` of audio at `rate`; nothing is connected yet.
    ProbeCapture(QString nodeName, double rate, double seconds);
    ~ProbeCapture();
    ProbeCapture(const ProbeCapture &) = delete;
    ProbeCapture &operator=(const ProbeCapture &) = delete;

    // Connects to the session this process runs in; false with `error` set when it cannot.
    bool start(QString *error);

    // What the stream saw so far, as a mark to cut a window at later. Any thread.
    struct Mark {
        int64_t frames = 0;
        uint64_t cycles = 0;
        uint64_t missedCycles = 0;
        uint64_t lateCalls = 0;
        uint64_t otherSizes = 0; // cycles not of the quantum the window expects
    };
    Mark mark() const;

    struct Window {
        std::vector<float> left, right;
        Mark counts; // the differences over the window
    };
    // The audio and counts between two marks.
    Window window(const Mark &from, const Mark &to) const;

    // Cycles of another size than this are counted in otherSizes. Before start().
    void expectQuantum(uint32_t frames) { m_quantum = frames; }

private:
    struct Stream;
    QString m_nodeName;
    double m_rate;
    uint32_t m_quantum = 0;
    std::vector<float> m_samples; // interleaved, written by the data thread only
    std::unique_ptr<Stream> m_stream;
    std::atomic<int64_t> m_frames{0};
    std::atomic<uint64_t> m_cycles{0};
    std::atomic<uint64_t> m_missed{0};
    std::atomic<uint64_t> m_late{0};
    std::atomic<uint64_t> m_otherSizes{0};
    int64_t m_lastNow = 0;
    uint32_t m_lastFrames = 0;

    static void onProcess(void *data);
    void keep(const float *samples, uint32_t frames, int64_t cycleNow);
};

} // namespace corvella::e2e
