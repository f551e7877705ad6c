/*
 * Checks what users of the simulated hardware rely on when they tear things down: once a listener
 * is removed or a device stopped, its callback does not run again. Both of those tests let a
 * second thread keep triggering callbacks, raise a flag as soon as the call has returned, and
 * count the callbacks that see the flag. The remaining test checks that a removal must name the
 * address and queue the listener was added with.
 */
#include "platform/simulated/SimulatedAudioHardware.h"
#include "support/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace corvella;

namespace {

constexpr AudioObjectPropertyAddress kProcessList{kAudioHardwarePropertyProcessObjectList,
                                                  kAudioObjectPropertyScopeGlobal, 0};

} // namespace

// The capture relies on this: once removal has returned, its listener never runs again, even
// while another thread keeps changing the process list.
TEST(SimulatedAudioHardware, NeverCallsAListenerAfterItsRemovalReturned)
{
    SimulatedAudioHardware hardware;
    auto queue = std::make_shared<SerialQueue>("test.listener");
    // Whether a callback collides with the removal depends on thread timing, so the race is run 50
    // times with fresh counters against the same hardware and queue.
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> removed{false};
        std::atomic<int> lateCalls{0};
        std::atomic<int> calls{0};
        PropertyListenerRegistration registration = 0;
        ASSERT_EQ(hardware.addPropertyListener(
                      kAudioObjectSystemObject, kProcessList, queue,
                      [&] {
                          ++calls;
                          if (removed)
                              ++lateCalls;
                      },
                      registration),
                  0);
        std::atomic<bool> stop{false};
        std::thread changer([&] {
            // Each pass adds a process and takes it out again, so the list keeps changing without
            // growing.
            while (!stop)
                hardware.removeProcess(hardware.addProcess(42, true));
        });
        // Waits for the first callback, so that the removal meets a listener known to be active.
        // Otherwise a listener that never ran would pass too.
        while (calls == 0)
            std::this_thread::yield();
        ASSERT_EQ(hardware.removePropertyListener(kAudioObjectSystemObject, kProcessList, queue,
                                                  registration),
                  0);
        // Raised only after the removal has returned: a callback that was still finishing during
        // the removal is allowed and does not count as late.
        removed = true;
        stop = true;
        // The order matters: join ends the changes, then the empty sync waits for whatever the
        // serial queue still holds. Only then is lateCalls final, and no callback can touch this
        // round's locals after they are gone.
        changer.join();
        queue->sync([] {});
        EXPECT_EQ(lateCalls, 0);
    }
    EXPECT_EQ(hardware.listenerCount(), 0);
}

TEST(SimulatedAudioHardware, RefusesToRemoveAListenerUnderAnotherAddress)
{
    SimulatedAudioHardware hardware;
    auto queue = std::make_shared<SerialQueue>("test.listener");
    PropertyListenerRegistration registration = 0;
    ASSERT_EQ(hardware.addPropertyListener(
                  kAudioObjectSystemObject, kProcessList, queue, [] {}, registration),
              0);
    const AudioObjectPropertyAddress devices{kAudioHardwarePropertyDevices,
                                             kAudioObjectPropertyScopeGlobal, 0};
    EXPECT_NE(
        hardware.removePropertyListener(kAudioObjectSystemObject, devices, queue, registration), 0);
    EXPECT_NE(hardware.removePropertyListener(kAudioObjectSystemObject, kProcessList,
                                              std::make_shared<SerialQueue>("other"), registration),
              0);
    // Both refused removals must leave the listener registered.
    EXPECT_EQ(hardware.listenerCount(), 1);
}

TEST(SimulatedAudioHardware, StopsCyclesBeforeDeviceStopReturns)
{
    SimulatedAudioHardware hardware;
    const auto speakers = hardware.addDevice({"spk", "Speakers", 0, 2, 48000});
    auto queue = std::make_shared<SerialQueue>("test.io");
    std::atomic<bool> stopped{false};
    std::atomic<int> lateCycles{0};
    std::atomic<int> cycles{0};
    IOProcID proc = 0;
    ASSERT_EQ(hardware.createIOProc(
                  speakers, queue,
                  [&](const AudioTimeStamp &, const AudioBufferList &, const AudioTimeStamp &,
                      AudioBufferList &, const AudioTimeStamp &) {
                      ++cycles;
                      if (stopped)
                          ++lateCycles;
                  },
                  proc),
              0);
    ASSERT_EQ(hardware.deviceStart(speakers, proc), 0);
    std::atomic<bool> done{false};
    std::thread driver([&] {
        while (!done)
            hardware.deliverCycle(speakers, SimulatedAudioHardware::floatFormat(48000, 2, true), 64,
                                  nullptr);
    });
    // Some cycles must have run before the stop, or a callback that was never called would pass
    // the test.
    while (cycles < 10)
        std::this_thread::yield();
    // The driver thread is still delivering at this point and is told to end only later, so a
    // cycle that slips through after the stop finds the flag raised and is counted.
    ASSERT_EQ(hardware.deviceStop(speakers, proc), 0);
    stopped = true;
    done = true;
    // Joining first makes the count final and ends all use of the device before its callback is
    // destroyed.
    driver.join();
    EXPECT_EQ(lateCycles, 0);
    EXPECT_EQ(hardware.destroyIOProc(speakers, proc), 0);
    EXPECT_EQ(hardware.ioProcCount(), 0);
}
