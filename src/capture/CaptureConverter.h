#pragma once

#include "audio/AudioFormat.h"
#include "audio/PcmBuffer.h"

#include <cstdint>
#include <memory>
#include <vector>

struct soxr;

namespace corvella {

// Turns captured buffers of one format into another, as they come: channels mapped (one to all,
// all to one as their mean, otherwise each to its like) and the rate converted (libsoxr, high
// quality). The resampler holds a few milliseconds back as its delay. One thread at a time.
class CaptureConverter {
public:
    // nullptr when the resampler cannot be made.
    static std::unique_ptr<CaptureConverter> create(const AudioFormat &from, const AudioFormat &to);
    ~CaptureConverter();
    CaptureConverter(const CaptureConverter &) = delete;
    CaptureConverter &operator=(const CaptureConverter &) = delete;

    // What `buffer` (in the format converted from) gives in the format converted to; nullptr
    // when it gives nothing yet.
    std::shared_ptr<PcmBuffer> convert(const PcmBuffer &buffer);
    // Frames handed out so far.
    int64_t framesOut() const { return m_framesOut; }
    double ratio() const { return m_to.sampleRate() / m_from.sampleRate(); }

private:
    CaptureConverter(const AudioFormat &from, const AudioFormat &to) : m_from(from), m_to(to) {}
    void mapChannels(const PcmBuffer &buffer);

    const AudioFormat m_from;
    const AudioFormat m_to;
    soxr *m_soxr = nullptr;
    std::vector<std::vector<float>> m_mapped; // the buffer in the target's channels
    int64_t m_framesOut = 0;
};

} // namespace corvella
