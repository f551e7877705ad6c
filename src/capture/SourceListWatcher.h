#pragma once

#include "capture/AudioHardware.h"

#include <functional>
#include <memory>
#include <vector>

namespace corvella {

class SerialQueue;

// Follows the hardware's process list and device list: calls `changed` on a queue of its own
// after each change of either, until it is destroyed. Nothing is polled. Any thread.
class SourceListWatcher {
public:
    SourceListWatcher(std::shared_ptr<AudioHardware> hardware,
                      const std::function<void()> &changed);
    ~SourceListWatcher();
    SourceListWatcher(const SourceListWatcher &) = delete;
    SourceListWatcher &operator=(const SourceListWatcher &) = delete;

private:
    struct Registration {
        AudioObjectPropertyAddress address;
        PropertyListenerRegistration id = 0;
    };

    std::shared_ptr<AudioHardware> m_hardware;
    std::shared_ptr<SerialQueue> m_queue;
    std::vector<Registration> m_registrations;
};

} // namespace corvella
