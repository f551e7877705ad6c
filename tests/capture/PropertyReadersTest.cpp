/*
 * Checks how audio properties are read through the hardware interface and how a failed read
 * becomes a CoreAudioError. An array read asks for the size and then for the data, and the list
 * may change between the two calls; scalar and string reads are checked for what they bring back.
 * Each test has simulated hardware of its own and provokes errors by injecting a status,
 * overriding the stored bytes or changing a list's length during the read. errorOf catches what is
 * thrown, so that status and operation text can be compared. The last two tests cover the wording
 * of the error itself.
 */
#include "capture/PropertyReaders.h"
#include "platform/simulated/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

using namespace corvella;
using Op = SimulatedAudioHardware::Operation;

namespace {

// Runs `read` and returns the error it throws; fails the test when it throws none.
template <typename F> CoreAudioError errorOf(F read)
{
    try {
        read();
    } catch (const CoreAudioError &error) {
        // Returned by value, since the caught object ends with this handler.
        return error;
    }
    // ADD_FAILURE does not return, so a value still has to follow. Its status of 0 then makes the
    // caller's own comparison fail too.
    ADD_FAILURE() << "no error thrown";
    return CoreAudioError::osStatus(0, {});
}

} // namespace

// A size of zero ends the read at once: one call for the size, none for the data.
TEST(PropertyReaders, ReadAnEmptyListWithoutASecondCall)
{
    SimulatedAudioHardware hardware;
    EXPECT_TRUE(readArrayProperty(hardware, kAudioHardwarePropertyProcessObjectList,
                                  kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject)
                    .empty());
    EXPECT_EQ(hardware.callCount(Op::getPropertyDataSize), 1);
    EXPECT_EQ(hardware.callCount(Op::getPropertyData), 0);
}

TEST(PropertyReaders, RejectAnArraySizeThatIsNotAMultipleOfFour)
{
    SimulatedAudioHardware hardware;
    // Six bytes are one four-byte ID and half of another. The read refuses them and does not round
    // down to one element.
    hardware.overrideProperty(kAudioObjectSystemObject, kAudioHardwarePropertyDevices,
                              QByteArray(6, '\0'));
    const auto error = errorOf([&] {
        readArrayProperty(hardware, kAudioHardwarePropertyDevices, kAudioObjectPropertyScopeGlobal,
                          kAudioObjectSystemObject);
    });
    EXPECT_EQ(error.status(), 561211770);
    EXPECT_EQ(error.operation(), "invalid array property size 1684370979");
}

// Growth between the two calls is an error, because the buffer was sized for the shorter list.
// Shrinkage is accepted, and only the IDs that arrived are returned.
TEST(PropertyReaders, RejectAListThatGrewAndAcceptOneThatShrank)
{
    SimulatedAudioHardware hardware;
    const auto a = hardware.addProcess(10);
    const auto b = hardware.addProcess(11);
    hardware.addProcess(12);

    // Three processes make the size call announce 12 bytes; with one more ID at the read, 16 would
    // be needed.
    hardware.setListSizeChangeOnRead(kAudioObjectSystemObject,
                                     kAudioHardwarePropertyProcessObjectList, 1);
    const auto error = errorOf([&] {
        readArrayProperty(hardware, kAudioHardwarePropertyProcessObjectList,
                          kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject);
    });
    EXPECT_EQ(error.status(), 561211770);
    EXPECT_EQ(error.operation(), "changed array property size 1886548771");

    // Now three IDs are announced and two arrive. The result must be cut to those two, or it would
    // end in an element that was never filled.
    hardware.setListSizeChangeOnRead(kAudioObjectSystemObject,
                                     kAudioHardwarePropertyProcessObjectList, -1);
    EXPECT_EQ(readArrayProperty(hardware, kAudioHardwarePropertyProcessObjectList,
                                kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject),
              (std::vector<AudioObjectID>{a, b}));
}

// Size, data and string reads each have their own operation text, followed by the selector in
// decimal, so a message tells which call on which property failed.
TEST(PropertyReaders, NameTheFailedStepWithItsStatusAndSelector)
{
    SimulatedAudioHardware hardware;
    const auto device = hardware.addDevice({"mic", "Mic", 1, 0, 48000});

    hardware.injectFailure(Op::getPropertyDataSize, -50, kAudioDevicePropertyStreams);
    auto error = errorOf([&] {
        readArrayProperty(hardware, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput,
                          device);
    });
    EXPECT_EQ(error.status(), -50);
    EXPECT_EQ(error.operation(), "get property size 1937009955");

    // The size failure must be lifted first, or the read would end there and never reach the data
    // call.
    hardware.clearFailures();
    hardware.injectFailure(Op::getPropertyData, -51, kAudioDevicePropertyStreams);
    error = errorOf([&] {
        readArrayProperty(hardware, kAudioDevicePropertyStreams, kAudioObjectPropertyScopeInput,
                          device);
    });
    EXPECT_EQ(error.status(), -51);
    EXPECT_EQ(error.operation(), "get property 1937009955");

    // Earlier failures can stay in place from here on, because each one names its selector and
    // does not touch the reads that follow.
    hardware.injectFailure(Op::getStringPropertyData, -52, kAudioDevicePropertyDeviceUID);
    error = errorOf([&] {
        readStringProperty(hardware, kAudioDevicePropertyDeviceUID, kAudioObjectPropertyScopeGlobal,
                           device);
    });
    EXPECT_EQ(error.status(), -52);
    EXPECT_EQ(error.operation(), "get string property 1969841184");

    hardware.injectFailure(Op::getPropertyData, -53, kAudioHardwarePropertyDefaultOutputDevice);
    error = errorOf([&] { defaultOutputDeviceID(hardware); });
    EXPECT_EQ(error.status(), -53);
    EXPECT_EQ(error.operation(), "get property 1682929012");
}

// A read that succeeds but brings no string throws, so a caller cannot take it for an empty name.
// The status is the same one that a pid without a process object gets.
TEST(PropertyReaders, TreatASuccessfulReadWithoutAStringAsAMissingObject)
{
    SimulatedAudioHardware hardware;
    const auto device = hardware.addDevice({"mic", "Mic", 1, 0, 48000});
    EXPECT_EQ(readStringProperty(hardware, kAudioObjectPropertyName,
                                 kAudioObjectPropertyScopeGlobal, device),
              "Mic");
    hardware.overrideStringAsMissing(device, kAudioObjectPropertyName);
    const auto error = errorOf([&] {
        readStringProperty(hardware, kAudioObjectPropertyName, kAudioObjectPropertyScopeGlobal,
                           device);
    });
    EXPECT_EQ(error.status(), 560947818);
    EXPECT_EQ(error.operation(), "string property empty");
}

TEST(PropertyReaders, RequireTheExactSizeOfAScalar)
{
    SimulatedAudioHardware hardware;
    const auto device = hardware.addDevice({"out", "Speakers", 0, 2, 44100});
    EXPECT_EQ(readScalarProperty<double>(hardware, kAudioDevicePropertyNominalSampleRate,
                                         kAudioObjectPropertyScopeGlobal, device, 0.0),
              44100.0);

    // Four bytes cannot fill a double of eight. Accepting them would leave part of the value
    // unset.
    hardware.overrideProperty(device, kAudioDevicePropertyNominalSampleRate, QByteArray(4, '\0'));
    const auto error = errorOf([&] {
        readScalarProperty<double>(hardware, kAudioDevicePropertyNominalSampleRate,
                                   kAudioObjectPropertyScopeGlobal, device, 0.0);
    });
    EXPECT_EQ(error.status(), 561211770);
    EXPECT_EQ(error.operation(), "unexpected property size 1853059700");
}

// Keeps two failures apart: a lookup that works but finds nothing, reported with the pid, and a
// lookup that fails itself, reported with the status of the call.
TEST(PropertyReaders, TranslateAPidOrSayThatItHasNoProcessObject)
{
    SimulatedAudioHardware hardware;
    const auto object = hardware.addProcess(777);
    EXPECT_EQ(processObjectID(hardware, 777), object);

    auto error = errorOf([&] { processObjectID(hardware, 4242); });
    EXPECT_EQ(error.status(), 560947818);
    EXPECT_EQ(error.errorDescription(),
              "Audio system error 560947818 during no process object for pid 4242");

    // Pid 777 was translated successfully above, so the error that follows can only come from this
    // injected failure.
    hardware.injectFailure(Op::getPropertyData, -1,
                           kAudioHardwarePropertyTranslatePIDToProcessObject);
    error = errorOf([&] { processObjectID(hardware, 777); });
    EXPECT_EQ(error.status(), -1);
    EXPECT_EQ(error.operation(), "translate PID to process object");
}

TEST(CoreAudioError, DescribesItselfWithTheSignedStatusAndTheOperation)
{
    EXPECT_EQ(CoreAudioError::osStatus(561211770, "unexpected property size 1952869748")
                  .errorDescription(),
              "Audio system error 561211770 during unexpected property size 1952869748");
    // A negative status keeps its sign in the text, and localizedDescription and what both return
    // that same text.
    const CoreAudioError negative =
        CoreAudioError::osStatus(-10867, "input node has no audio unit");
    EXPECT_EQ(negative.localizedDescription(),
              "Audio system error -10867 during input node has no audio unit");
    EXPECT_STREQ(negative.what(), "Audio system error -10867 during input node has no audio unit");
}

// This one status gets a plain sentence in place of the usual "Audio system error" pattern, so
// neither the number nor the word "error" may appear in it.
TEST(CoreAudioError, SaysSoWhenTheAudioServiceIsNotRunningWithoutANumber)
{
    const QString text =
        CoreAudioError::osStatus(kAudioHardwareNotRunningError, "create process tap")
            .errorDescription();
    EXPECT_TRUE(text.startsWith("The audio service is not running.")) << text.toStdString();
    EXPECT_FALSE(text.contains("1937010544"));
    EXPECT_FALSE(text.contains("error"));
}
