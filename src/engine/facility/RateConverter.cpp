/*
 * Resamples by pull: render asks soxr for output, soxr calls supply when it needs input, and
 * supply has the source fill buffers owned by the converter. Those buffers and the pointer lists
 * are sized once in create, so render does not grow them. The source therefore runs inside render,
 * on the same thread, zero or more times per call.
 */
#include "engine/facility/RateConverter.h"

#include <soxr.h>

#include <cmath>
#include <cstring>

namespace corvella {

std::unique_ptr<RateConverter> RateConverter::create(double inputRate, double outputRate,
                                                     uint32_t channels, uint32_t maxOutputFrames,
                                                     Source source)
{
    std::unique_ptr<RateConverter> converter(new RateConverter);
    // The _S formats are split: one array per channel instead of interleaved samples. The pointer
    // lists below follow from that.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the resampler runs inside the render callback and must not start others.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    converter->m_soxr =
        soxr_create(inputRate, outputRate, channels, &error, &io, &quality, &runtime);
    // Returning here destroys the half-built converter, whose destructor accepts a missing
    // resampler.
    if (error || !converter->m_soxr)
        return nullptr;
    converter->m_source = std::move(source);
    converter->m_channels = channels;
    // The input for the largest output, rounded up, plus 64 spare frames: 512 frames from 44100 to
    // 48000 need 470.4, so 471 + 64 = 535.
    converter->m_maxInputFrames =
        uint32_t(std::ceil(double(maxOutputFrames) * inputRate / outputRate)) + 64;
    // The pointers taken below stay valid only while these vectors are not resized.
    converter->m_input.assign(channels, std::vector<float>(converter->m_maxInputFrames));
    for (auto &channel : converter->m_input)
        converter->m_inputPointers.push_back(channel.data());
    converter->m_outputPointers.resize(channels);
    // soxr keeps this raw address for its callbacks, so the converter must stay where it is;
    // moving the unique_ptr does not move it.
    if (soxr_set_input_fn(converter->m_soxr, reinterpret_cast<soxr_input_fn_t>(&supply),
                          converter.get(), converter->m_maxInputFrames))
        return nullptr;
    return converter;
}

RateConverter::~RateConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

size_t RateConverter::supply(void *self, const void **data, size_t requested)
{
    auto *converter = static_cast<RateConverter *>(self);
    // Never more than the buffers hold. The returned count must be what the source filled, and
    // soxr takes 0 as the end of the input.
    const auto frames = uint32_t(std::min<size_t>(requested, converter->m_maxInputFrames));
    converter->m_source(converter->m_inputPointers.data(), frames);
    *data = converter->m_inputPointers.data();
    return frames;
}

void RateConverter::render(float *const *out, uint32_t frames)
{
    for (uint32_t c = 0; c < m_channels; ++c)
        m_outputPointers[c] = out[c];
    size_t done = 0;
    // The source never runs dry (players render silence), so this loops only while the
    // resampler fills its filter at the start.
    for (int attempt = 0; attempt < 16 && done < frames; ++attempt) {
        // Each round writes behind the frames already made: if 300 of 512 came, the next asks for
        // 212 from frame 300.
        for (uint32_t c = 0; c < m_channels; ++c)
            m_outputPointers[c] = out[c] + done;
        done += soxr_output(m_soxr, m_outputPointers.data(), frames - done);
    }
    // If 16 rounds were not enough, the rest becomes silence, so the caller never gets
    // uninitialized samples.
    for (uint32_t c = 0; c < m_channels; ++c)
        std::memset(out[c] + done, 0, (frames - done) * sizeof(float));
}

} // namespace corvella
