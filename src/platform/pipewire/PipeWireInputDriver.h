#pragma once

#include "audio/InputDriver.h"

#include <QString>

#include <memory>

namespace corvella {

class PipeWireAudioHardware;

// Captures one source (a node whose node.name is the device's UID) for an engine's input node,
// in the source's own rate and channel count. Start and stop: the engine's thread, never the
// PipeWire loop's.
class PipeWireInputDriver final : public InputDriver {
public:
    // The driver for a device of the hardware's device list that has input streams; nullptr
    // with `status` set when there is no such device.
    static std::shared_ptr<InputDriver> make(const std::shared_ptr<PipeWireAudioHardware> &hardware,
                                             uint32_t deviceID, int32_t &status);

    PipeWireInputDriver(std::shared_ptr<PipeWireAudioHardware> hardware, QString nodeName,
                        AudioFormat format);
    ~PipeWireInputDriver() override;

    std::optional<AudioFormat> format() const override { return m_format; }
    std::optional<AudioError> start(CaptureCallback capture) override;
    void stop() override;

    const QString &nodeName() const { return m_nodeName; }

    struct Stream;

private:
    std::shared_ptr<PipeWireAudioHardware> m_hardware;
    QString m_nodeName;
    AudioFormat m_format;
    std::unique_ptr<Stream> m_stream;
};

} // namespace corvella
