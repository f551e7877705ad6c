/*
 * Holds two replaceable factory functions behind one mutex and calls them to make drivers. A
 * setter affects only later make calls; drivers already handed out stay as they are.
 */
#include "audio/AudioDrivers.h"

#include "audio/TimedOutputDriver.h"

#include <mutex>

namespace corvella {

namespace {

struct Factories {
    std::mutex mutex;
    AudioDrivers::OutputFactory output;
    AudioDrivers::InputFactory input;
};

Factories &factories()
{
    static Factories instance;
    return instance;
}

} // namespace

void AudioDrivers::setOutputFactory(OutputFactory factory)
{
    std::lock_guard lock(factories().mutex);
    factories().output = std::move(factory);
}

void AudioDrivers::setInputFactory(InputFactory factory)
{
    std::lock_guard lock(factories().mutex);
    factories().input = std::move(factory);
}

std::shared_ptr<OutputDriver> AudioDrivers::makeOutput()
{
    OutputFactory factory;
    {
        // The factory is copied under the lock and called after its release, so a slow factory
        // holds up no other caller, and one that calls back into AudioDrivers does not deadlock.
        std::lock_guard lock(factories().mutex);
        factory = factories().output;
    }
    if (factory)
        return factory();
    return std::make_shared<TimedOutputDriver>();
}

std::shared_ptr<InputDriver> AudioDrivers::makeInput(uint32_t deviceID, int32_t &status)
{
    InputFactory factory;
    {
        std::lock_guard lock(factories().mutex);
        factory = factories().input;
    }
    if (!factory) {
        status = -10851;
        return nullptr;
    }
    return factory(deviceID, status);
}

} // namespace corvella
