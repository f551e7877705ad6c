#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvella {

// One buffer of an I/O cycle: `channels` interleaved channels in `byteSize` bytes at `data`.
struct AudioBuffer {
    uint32_t channels = 0;
    uint32_t byteSize = 0;
    void *data = nullptr;
};

// The buffers that one I/O cycle lends to its callback: borrowed memory, no ownership, no
// allocation. One buffer for interleaved audio, one per channel otherwise.
struct AudioBufferList {
    static constexpr size_t kMaxBuffers = 32;

    uint32_t count = 0;
    std::array<AudioBuffer, kMaxBuffers> buffers{};
};

} // namespace corvella
