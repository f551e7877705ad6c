#pragma once

#include <cstdint>
#include <functional>

namespace corvella {

// The input node's device selection, with the audio system's status codes.
class AudioUnit {
public:
    static constexpr int32_t kNoError = 0;
    static constexpr int32_t kInvalidPropertyValue = -10851;

    // Switches capture to the device; 0 on success, else the status that refused it. Control
    // side, while the engine is stopped.
    int32_t setCurrentDevice(uint32_t deviceID);

private:
    friend class InputNode;
    explicit AudioUnit(std::function<int32_t(uint32_t)> select) : m_select(std::move(select)) {}
    std::function<int32_t(uint32_t)> m_select;
};

} // namespace corvella
