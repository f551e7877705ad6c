#include "audio/RateConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvella {

namespace {

// Room for the resampler's largest output block beyond one cycle.
constexpr uint32_t kOutputSlack = 16384;
constexpr uint32_t kMinInputFrames = 64;
constexpr int kPrimingCalls = 16;

} // namespace

std::unique_ptr<RateConverter> RateConverter::create(double inputRate, double outputRate,
                                                     uint32_t channels, uint32_t maxOutputFrames,
                                                     Source source)
{
    std::unique_ptr<RateConverter> converter(new RateConverter);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the resampler runs inside the render callback and must not start others.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    converter->m_soxr =
        soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
    if (error || !converter->m_soxr)
        return nullptr;
    converter->m_source = std::move(source);
    converter->m_channels = channels;
    converter->m_ratio = inputRate / outputRate;
    converter->m_maxInputFrames = maxInputFrames(inputRate, outputRate, maxOutputFrames);
    converter->m_input.assign(channels, std::vector<float>(converter->m_maxInputFrames));
    for (auto &channel : converter->m_input)
        converter->m_inputPointers.push_back(channel.data());
    converter->m_inputCursor.resize(channels);
    converter->m_output.assign(channels, std::vector<float>(maxOutputFrames + kOutputSlack));
    converter->m_outputCursor.resize(channels);
    converter->prime();
    return converter;
}

uint32_t RateConverter::maxInputFrames(double inputRate, double outputRate,
                                       uint32_t maxOutputFrames)
{
    return std::max<uint32_t>(uint32_t(std::ceil(maxOutputFrames * inputRate / outputRate)) + 1,
                              kMinInputFrames);
}

// libsoxr grows its buffers during its first calls; silence of the largest size, put through
// here, does that before the render thread ever calls it, and leaves only silence behind.
void RateConverter::prime()
{
    const size_t capacity = m_output.front().size();
    for (uint32_t c = 0; c < m_channels; ++c) {
        m_inputCursor[c] = m_inputPointers[c];
        m_outputCursor[c] = m_output[c].data();
    }
    for (int i = 0; i < kPrimingCalls; ++i) {
        size_t used = 0, made = 0;
        soxr_process(m_soxr, m_inputCursor.data(), m_maxInputFrames, &used, m_outputCursor.data(),
                     capacity, &made);
    }
    for (auto &channel : m_output)
        std::fill(channel.begin(), channel.end(), 0.0f);
    m_outputCount = 0;
}

RateConverter::~RateConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

void RateConverter::render(float *const *out, uint32_t frames)
{
    const size_t capacity = m_output.front().size();
    // The source never runs dry (players render silence), so this loops only for as many
    // input blocks as the resampler needs before it gives its next output block.
    for (int attempt = 0; attempt < 64 && m_outputCount < frames; ++attempt) {
        const double wanted = std::ceil(double(frames - m_outputCount) * m_ratio);
        const auto input = uint32_t(std::clamp<double>(wanted, kMinInputFrames, m_maxInputFrames));
        m_source(m_inputPointers.data(), input);
        size_t consumed = 0;
        while (consumed < input && m_outputCount < capacity) {
            for (uint32_t c = 0; c < m_channels; ++c) {
                m_inputCursor[c] = m_inputPointers[c] + consumed;
                m_outputCursor[c] = m_output[c].data() + m_outputCount;
            }
            size_t used = 0, made = 0;
            soxr_process(m_soxr, m_inputCursor.data(), input - consumed, &used,
                         m_outputCursor.data(), capacity - m_outputCount, &made);
            consumed += used;
            m_outputCount += made;
            if (used == 0 && made == 0)
                break;
        }
    }
    const size_t given = std::min<size_t>(frames, m_outputCount);
    for (uint32_t c = 0; c < m_channels; ++c) {
        std::memcpy(out[c], m_output[c].data(), given * sizeof(float));
        std::memset(out[c] + given, 0, (frames - given) * sizeof(float));
        std::memmove(m_output[c].data(), m_output[c].data() + given,
                     (m_outputCount - given) * sizeof(float));
    }
    m_outputCount -= given;
}

} // namespace corvella
