#pragma once

#include "audio/InputDriver.h"
#include "audio/OutputDriver.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace corvella {

// The process-wide choice of drivers: the application installs the real ones at start-up, tests
// install their own. Every engine takes its drivers from here when it needs them.
class AudioDrivers {
public:
    using OutputFactory = std::function<std::shared_ptr<OutputDriver>()>;
    // Makes the driver for an input device, or returns nullptr and sets `status` to why not.
    using InputFactory =
        std::function<std::shared_ptr<InputDriver>(uint32_t deviceID, int32_t &status)>;

    // Any thread. Without an installed factory, output renders on a timed thread of its own at
    // the pace of the clock and no input device can be selected.
    static void setOutputFactory(OutputFactory factory);
    static void setInputFactory(InputFactory factory);

    static std::shared_ptr<OutputDriver> makeOutput();
    static std::shared_ptr<InputDriver> makeInput(uint32_t deviceID, int32_t &status);
};

} // namespace corvella
