#pragma once

#include "capture/AudioHardware.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

struct pw_thread_loop;
struct pw_core;

namespace corvella {

// The audio hardware layer over PipeWire. A mirror of the PipeWire registry, kept on a thread
// loop of its own, answers the property reads; process taps are capture streams of this
// program linked to the output ports of the streams they follow; an aggregate device with its
// I/O procedure is the delivery of a tap's capture stream to a serial queue.
//
// Object ids are this class's own, stable while the PipeWire object lives and never reused.
// Every PipeWire object it creates is private to this program and destroyed when it is
// destroyed itself, when shutdown() is called, or when the connection ends.
//
// When no PipeWire daemon can be reached, construction returns at once: lists are empty and
// every operation that needs an object fails.
class PipeWireAudioHardware final : public AudioHardware {
public:
    struct DeviceFormat {
        double sampleRate = 0;
        uint32_t channels = 0;
    };
    using ObserverToken = uint64_t;

    // Connects and mirrors the registry; waits at most `timeout` for the first full picture.
    explicit PipeWireAudioHardware(std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~PipeWireAudioHardware() override;
    PipeWireAudioHardware(const PipeWireAudioHardware &) = delete;
    PipeWireAudioHardware &operator=(const PipeWireAudioHardware &) = delete;

    // True while the connection to the PipeWire daemon stands. Any thread.
    bool isConnected() const;

    // Destroys every object this program created and disconnects. Idempotent. Any thread but
    // the PipeWire loop's own.
    void shutdown();

    // For the engine's drivers: the loop and core to create streams on (lock the loop around
    // every use), the node behind a device id, the graph's rate, and the default sink.
    pw_thread_loop *threadLoop() const;
    pw_core *core() const;
    std::optional<QString> nodeNameOfDevice(AudioObjectID device) const;
    std::optional<DeviceFormat> deviceFormat(AudioObjectID device) const;
    double graphSampleRate() const;
    QString defaultSinkName() const;
    // The observer runs on the PipeWire loop after the default sink's name changed.
    ObserverToken addDefaultSinkObserver(std::function<void()> observer);
    void removeDefaultSinkObserver(ObserverToken token);
    // The observer runs on the PipeWire loop, with the loop locked, just before the connection
    // ends: a stream on core() must be destroyed there, as the core it belongs to is gone
    // afterwards. `reconnecting`: the daemon went away and a new connection is being sought
    // (false for shutdown()).
    ObserverToken addConnectionLossObserver(std::function<void(bool reconnecting)> observer);
    void removeConnectionLossObserver(ObserverToken token);
    // The observer runs on the PipeWire loop, with the loop locked, once a new connection after
    // a loss mirrors the whole graph again: streams can be made anew on core().
    ObserverToken addConnectionRestoredObserver(std::function<void()> observer);
    void removeConnectionRestoredObserver(ObserverToken token);

    // Whether this client may see and use audio sources (the microphone permission). Any thread.
    bool canSeeAudioSources() const;

    // AudioHardware. Any thread.
    OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                 uint32_t qualifierSize, const void *qualifier,
                                 uint32_t &outDataSize) override;
    OSStatus getPropertyData(AudioObjectID object, const AudioObjectPropertyAddress &address,
                             uint32_t qualifierSize, const void *qualifier, uint32_t &ioDataSize,
                             void *outData) override;
    OSStatus getStringPropertyData(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                   std::optional<QString> &outString) override;
    OSStatus setPropertyData(AudioObjectID tap, const AudioObjectPropertyAddress &address,
                             const TapDescription &description) override;
    OSStatus addPropertyListener(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                 std::shared_ptr<SerialQueue> queue, PropertyListener listener,
                                 PropertyListenerRegistration &outRegistration) override;
    OSStatus removePropertyListener(AudioObjectID object, const AudioObjectPropertyAddress &address,
                                    const std::shared_ptr<SerialQueue> &queue,
                                    PropertyListenerRegistration registration) override;
    OSStatus createProcessTap(const TapDescription &description, AudioObjectID &outTapID) override;
    OSStatus destroyProcessTap(AudioObjectID tap) override;
    OSStatus createAggregateDevice(const AggregateDeviceDescription &description,
                                   AudioObjectID &outDeviceID) override;
    OSStatus destroyAggregateDevice(AudioObjectID device) override;
    OSStatus createIOProc(AudioObjectID device, std::shared_ptr<SerialQueue> queue,
                          IOProcCallback callback, IOProcID &outProcID) override;
    OSStatus deviceStart(AudioObjectID device, IOProcID proc) override;
    OSStatus deviceStop(AudioObjectID device, IOProcID proc) override;
    OSStatus destroyIOProc(AudioObjectID device, IOProcID proc) override;
    bool supportsBundleIDTaps() const override;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace corvella
