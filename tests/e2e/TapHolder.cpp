// Holds a muted tap on one process until it is killed: an instance of the recorder that ends
// without cleaning up. Usage: corvella_e2e_tap_holder PID.

#include "capture/PropertyReaders.h"
#include "platform/pipewire/PipeWireAudioHardware.h"
#include "support/SerialQueue.h"

#include <QThread>

#include <cstdlib>

using namespace corvella;

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    // Text that is not a number becomes 0 here.
    const int32_t pid = std::atoi(argv[1]);
    PipeWireAudioHardware hardware;
    AudioObjectID process = 0;
    // Polls for about ten seconds at most (100 tries, 100 ms apart); a thrown CoreAudioError and a
    // zero result both mean trying again.
    for (int i = 0; i < 100 && process == 0; ++i) {
        try {
            process = processObjectID(hardware, pid);
        } catch (const CoreAudioError &) {
        }
        if (process == 0)
            QThread::msleep(100);
    }
    TapDescription description = TapDescription::stereoMixdown({process});
    description.muteBehavior = TapDescription::MuteBehavior::mutedWhenTapped;
    AudioObjectID tap = 0, aggregate = 0;
    IOProcID proc = 0;
    // The zero check comes first, so a description built around no process is not handed on to
    // create a tap.
    if (process == 0 || hardware.createProcessTap(description, tap) != 0)
        return 1;
    AggregateDeviceDescription device;
    device.uid = "CorvellaRecord-holder";
    // The aggregate names the tap by the description's own UUID, upper case and without braces.
    device.taps = {{description.uuid.toString(QUuid::WithoutBraces).toUpper(), true}};
    auto queue = std::make_shared<SerialQueue>("holder.tap-io");
    if (hardware.createAggregateDevice(device, aggregate) != 0 ||
        hardware.createIOProc(
            aggregate, queue,
            [](const AudioTimeStamp &, const AudioBufferList &, const AudioTimeStamp &,
               AudioBufferList &, const AudioTimeStamp &) {},
            proc) != 0 ||
        hardware.deviceStart(aggregate, proc) != 0)
        return 1;
    // Not returning keeps the tap, the aggregate and the queue alive, and no destructor runs when
    // the process is killed.
    for (;;)
        QThread::sleep(60);
}
