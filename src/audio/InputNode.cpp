/*
 * Captures from one selected device and hands the frames to the tap. Selecting through the audio
 * unit only installs a driver; startCapture then runs it, and its callback feeds the tap until
 * stopCapture. In a graph the node renders zeros.
 */
#include "audio/InputNode.h"

#include "audio/AudioDrivers.h"

#include <cstring>

namespace corvella {

InputNode::InputNode() : m_unit([this](uint32_t id) { return selectDevice(id); }) {}

InputNode::~InputNode()
{
    // The capture callback holds `this`, so it has to stop before the node is gone.
    stopCapture();
}

std::optional<AudioFormat> InputNode::inputFormat(uint32_t bus) const
{
    if (bus != 0 || !m_driver)
        return std::nullopt;
    return m_driver->format();
}

int32_t InputNode::selectDevice(uint32_t deviceID)
{
    int32_t status = AudioUnit::kInvalidPropertyValue;
    auto driver = AudioDrivers::makeInput(deviceID, status);
    // A missing driver must not be reported as success, even if the status says so. The previous
    // driver is still in place and untouched here.
    if (!driver)
        return status == AudioUnit::kNoError ? AudioUnit::kInvalidPropertyValue : status;
    stopCapture();
    m_driver = std::move(driver);
    setOutputFormat(m_driver->format());
    return AudioUnit::kNoError;
}

std::optional<AudioError> InputNode::startCapture()
{
    if (!m_driver)
        return std::nullopt;
    const uint32_t channels = m_driver->format() ? m_driver->format()->channelCount() : 0;
    // The channel count is fixed at start and copied into the callback, which then needs no look
    // at m_driver.
    return m_driver->start([this, channels](const float *const *data, uint32_t frames,
                                            std::optional<int64_t> cycleTime,
                                            uint64_t missedBefore) {
        feedTap(data, channels, frames, cycleTime, missedBefore);
    });
}

void InputNode::stopCapture()
{
    if (m_driver)
        m_driver->stop();
}

void InputNode::render(float *const *out, uint32_t frames)
{
    const uint32_t channels = outputFormat() ? outputFormat()->channelCount() : 0;
    for (uint32_t c = 0; c < channels; ++c)
        std::memset(out[c], 0, frames * sizeof(float));
}

} // namespace corvella
