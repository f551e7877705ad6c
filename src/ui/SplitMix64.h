#pragma once

#include <cstdint>

namespace corvella {

// The published 64-bit SplitMix generator, with the two bounded draws the grain texture uses.
// A value: equal seeds give equal streams.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}

    std::uint64_t next()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in 0 ..< bound (bound > 0), by multiplying and rejecting the biased low products.
    std::uint64_t below(std::uint64_t bound)
    {
        const std::uint64_t threshold = (0 - bound) % bound;
        for (;;) {
            const unsigned __int128 product = static_cast<unsigned __int128>(next()) * bound;
            if (static_cast<std::uint64_t>(product) >= threshold)
                return static_cast<std::uint64_t>(product >> 64);
        }
    }

    // Uniform in 0 ..< bound (0 < bound < 256), the same method on the low byte of each output.
    std::uint8_t byteBelow(std::uint8_t bound)
    {
        const std::uint8_t threshold = std::uint8_t(256 - bound) % bound;
        for (;;) {
            const std::uint16_t product = std::uint16_t((next() & 0xFF) * bound);
            if ((product & 0xFF) >= threshold)
                return std::uint8_t(product >> 8);
        }
    }

private:
    std::uint64_t m_state;
};

} // namespace corvella
