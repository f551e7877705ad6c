#pragma once

#include "audio/AudioNode.h"
#include "audio/AudioUnit.h"
#include "audio/InputDriver.h"

#include <memory>

namespace corvella {

// The engine's capture side: the device chosen through its audio unit is captured while the
// engine runs, and what it captures goes to the tap on bus 0 (the input node feeds taps only;
// it renders silence into a graph).
class InputNode : public AudioNode {
public:
    InputNode();
    ~InputNode() override;

    AudioUnit *audioUnit() { return &m_unit; }

    // The captured format of the selected device; absent before a device is selected or when it
    // has none. Control side.
    std::optional<AudioFormat> inputFormat(uint32_t bus) const;

protected:
    void render(float *const *out, uint32_t frames) override;

private:
    friend class AudioEngine;
    int32_t selectDevice(uint32_t deviceID);
    std::optional<AudioError> startCapture();
    void stopCapture();

    AudioUnit m_unit;
    std::shared_ptr<InputDriver> m_driver;
};

} // namespace corvella
