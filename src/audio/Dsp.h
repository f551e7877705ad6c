#pragma once

#include <cstddef>
#include <cstdint>

namespace corvella {

class PcmBuffer;

// Vector routines as plain loops that the compiler vectorises. All of them are real-time safe:
// no allocation, no locks.
namespace dsp {

// The largest absolute value of `count` floats; 0 for none.
float maxMagnitude(const float *samples, size_t count);

// Splits `frames` interleaved pairs into two channels.
void deinterleaveStereo(const float *interleaved, float *left, float *right, size_t frames);

// Writes `source` (columns x rows, row-major) transposed into `destination` (rows x columns).
// With rows = channels and columns = frames this turns interleaved audio into channel rows.
void transpose(const float *source, float *destination, size_t rows, size_t columns);

// Interleaves `frames` frames of `channelCount` float channels into 16-bit samples: scaled by
// 32768, rounded to the nearest (halves away from zero) and clipped to the 16-bit range; NaN
// and infinity become silence.
void interleaveToInt16(const float *const *channels, size_t channelCount, int16_t *interleaved,
                       size_t frames);
// Interleaves float channels as they are, but NaN and infinity as silence.
void interleaveFinite(const float *const *channels, size_t channelCount, float *interleaved,
                      size_t frames);
// Replaces NaN and infinity by silence, in place.
void silenceNonFinite(float *samples, size_t count);

// destination[i] += source[i] * gain.
void addScaled(const float *source, float gain, float *destination, size_t count);

// samples[i] *= gain.
void scale(float *samples, float gain, size_t count);

} // namespace dsp

// The level of one buffer: the largest magnitude over all its samples, at most 1; 0 for a
// buffer without float channel data or without samples.
float peakLevel(const PcmBuffer &buffer);

} // namespace corvella
