/*
 * Checks how input devices are filtered, named and sorted, and how one is found by its UID. Each
 * test fills its own simulated hardware, keeps some of the IDs that addDevice returns, and
 * compares them with what the enumerator reads back from the same object. Read errors are injected
 * per property, and for a single device where its ID is given.
 */
#include "capture/AudioInputDeviceEnumerator.h"
#include "platform/simulated/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

using namespace corvella;
using AudioInputDeviceEnumerator::InputDevice;
using Op = SimulatedAudioHardware::Operation;

TEST(AudioInputDeviceEnumerator, ListsDevicesWithInputExceptAggregatesSortedByName)
{
    SimulatedAudioHardware hardware;
    const auto speakers = hardware.addDevice({"speakers", "Speakers", 0, 2, 48000});
    const auto usb = hardware.addDevice({"usb-mic", "USB Mic", 1, 0, 48000});
    // An aggregate is recognised by its UID or by its name: the second one here shows it only in
    // the UID, the third only in the name, so a filter that looked at one of the two would let a
    // device through.
    hardware.addDevice({"CorvellaRecord-1234", "CorvellaRecord Capture", 1, 0, 48000});
    hardware.addDevice({"CADefaultDeviceAggregate-1", "Default", 1, 0, 48000});
    hardware.addDevice({"other-aggregate", "CADefaultDeviceAggregate 2", 1, 0, 48000});
    const auto nameless = hardware.addDevice({"nameless", std::nullopt, 1, 0, 48000});
    const auto built = hardware.addDevice({"builtin", "Built-in Microphone", 2, 2, 48000});
    (void)speakers;

    // A private aggregate device that really exists while a recording runs.
    hardware.setDefaultOutputDevice(speakers);
    // The tap comes first because the aggregate below refers to it by its UUID.
    AudioObjectID tap = 0;
    auto tapDescription = TapDescription::stereoGlobalTapExcluding({});
    ASSERT_EQ(hardware.createProcessTap(tapDescription, tap), 0);
    AggregateDeviceDescription aggregate;
    aggregate.name = "CorvellaRecord Capture";
    aggregate.uid = "CorvellaRecord-ABCD";
    aggregate.mainSubDeviceUID = "speakers";
    aggregate.taps = {{tapDescription.uuid.toString(QUuid::WithoutBraces).toUpper(), true}};
    AudioObjectID device = 0;
    ASSERT_EQ(hardware.createAggregateDevice(aggregate, device), 0);

    // "Unknown Device" stands in for the missing name and sorts before "USB Mic" because n comes
    // before s once case is ignored.
    EXPECT_EQ(AudioInputDeviceEnumerator::inputDevices(hardware),
              (std::vector<InputDevice>{{built, "builtin", "Built-in Microphone"},
                                        {nameless, "nameless", "Unknown Device"},
                                        {usb, "usb-mic", "USB Mic"}}));
}

TEST(AudioInputDeviceEnumerator, SkipsDevicesWhoseStreamsOrUidCannotBeRead)
{
    SimulatedAudioHardware hardware;
    const auto a = hardware.addDevice({"a", "A", 1, 0, 48000});
    const auto b = hardware.addDevice({"b", "B", 1, 0, 48000});
    const auto c = hardware.addDevice({"c", "C", 1, 0, 48000});
    // An unreadable property costs only the device it belongs to: a loses its streams, b its UID,
    // and c is still listed.
    hardware.injectFailure(Op::getPropertyData, -1, kAudioDevicePropertyStreams, a);
    hardware.injectFailure(Op::getStringPropertyData, -1, kAudioDevicePropertyDeviceUID, b);
    EXPECT_EQ(AudioInputDeviceEnumerator::inputDevices(hardware),
              (std::vector<InputDevice>{{c, "c", "C"}}));

    // When the device list itself cannot be read, the result is an empty list.
    hardware.injectFailure(Op::getPropertyDataSize, -1, kAudioHardwarePropertyDevices);
    EXPECT_TRUE(AudioInputDeviceEnumerator::inputDevices(hardware).empty());
}

TEST(AudioInputDeviceEnumerator, SortsIgnoringCaseAndKeepsTheListOrderOfNamesThatDifferOnlyInIt)
{
    // A byte compare would give "Charlie", "MIC", "beta", "mic".
    SimulatedAudioHardware hardware;
    // The two names are equal without case, so the one added first must stay first; breaking the
    // tie by bytes would put "MIC" ahead.
    const auto lower = hardware.addDevice({"u1", "mic", 1, 0, 48000});
    const auto upper = hardware.addDevice({"u2", "MIC", 1, 0, 48000});
    const auto charlie = hardware.addDevice({"u3", "Charlie", 1, 0, 48000});
    const auto beta = hardware.addDevice({"u4", "beta", 1, 0, 48000});
    const auto list = AudioInputDeviceEnumerator::inputDevices(hardware);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].deviceID, beta);
    EXPECT_EQ(list[1].deviceID, charlie);
    EXPECT_EQ(list[2].deviceID, lower);
    EXPECT_EQ(list[3].deviceID, upper);
}

TEST(AudioInputDeviceEnumerator, FindsTheDeviceThatSortsFirstForASharedUid)
{
    SimulatedAudioHardware hardware;
    hardware.addDevice({"shared", "Zed", 1, 0, 48000});
    // Added second but sorted first, so the lookup has to follow the sorted list and not the order
    // of the hardware.
    const auto alpha = hardware.addDevice({"shared", "Alpha", 1, 0, 48000});
    hardware.addDevice({"out-only", "Out", 0, 2, 48000});
    EXPECT_EQ(AudioInputDeviceEnumerator::deviceIDForUID(hardware, "shared"), alpha);
    EXPECT_EQ(AudioInputDeviceEnumerator::deviceIDForUID(hardware, "out-only"), std::nullopt);
    // UIDs are compared with case, unlike the names in the sort.
    EXPECT_EQ(AudioInputDeviceEnumerator::deviceIDForUID(hardware, "Shared"), std::nullopt);
}
