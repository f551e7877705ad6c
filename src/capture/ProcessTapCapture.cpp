/*
 * Records played audio by creating a process tap, joining it to the default output in an aggregate
 * device and running an IO proc there. Starting goes from tap to aggregate, formats, IO proc and
 * lastly listeners; stopping undoes whatever exists, so it also cleans up after a start that
 * failed halfway. Cycles are copied to non-interleaved float and passed to the buffer handler. A
 * change in the process list goes from `m_queue` to `m_lookupQueue` and back before the tap's
 * members are rewritten. `m_rebindLock` guards the tap's description, members and listeners;
 * `m_bufferHandlerLock` guards the formats and both handlers.
 */
#include "capture/ProcessTapCapture.h"

#include "audio/Dsp.h"
#include "capture/AudioProcessEnumerator.h"
#include "capture/CoreAudioError.h"
#include "capture/ProcessTapError.h"
#include "capture/PropertyReaders.h"
#include "support/Product.h"
#include "support/SerialQueue.h"

#include <QUuid>

#include <cmath>
#include <cstring>
#include <map>

namespace corvella {

namespace {

// Used both to add and to remove the listener, so that the two calls name the same property; the
// same holds for the address below.
constexpr AudioObjectPropertyAddress kProcessListAddress{kAudioHardwarePropertyProcessObjectList,
                                                         kAudioObjectPropertyScopeGlobal,
                                                         kAudioObjectPropertyElementMain};
constexpr AudioObjectPropertyAddress kDeviceLifeAddress{kAudioDevicePropertyDeviceIsAlive,
                                                        kAudioObjectPropertyScopeGlobal,
                                                        kAudioObjectPropertyElementMain};

// The aggregate device names its tap by this text, so it must be the form Core Audio uses for a
// UUID: upper case, without braces.
QString upperCaseText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

std::shared_ptr<ProcessTapCapture>
ProcessTapCapture::create(TapTarget target, bool muteTappedAudio,
                          std::shared_ptr<AudioHardware> hardware,
                          std::shared_ptr<Workspace> workspace)
{
    // Shared ownership is needed before `start`: the callbacks are registered with
    // `weak_from_this`, which yields an empty pointer for an object no shared_ptr owns, and they
    // would then do nothing.
    return std::make_shared<ProcessTapCapture>(target, muteTappedAudio, std::move(hardware),
                                               std::move(workspace));
}

ProcessTapCapture::ProcessTapCapture(TapTarget target, bool muteTappedAudio,
                                     std::shared_ptr<AudioHardware> hardware,
                                     std::shared_ptr<Workspace> workspace)
    : m_target(target), m_muteTappedAudio(muteTappedAudio), m_hardware(std::move(hardware)),
      m_workspace(std::move(workspace)),
      m_queue(std::make_shared<SerialQueue>(QString::fromLatin1(Product::kBundleIdentifier) +
                                            QStringLiteral(".tap-io"))),
      m_lookupQueue(std::make_shared<SerialQueue>(QString::fromLatin1(Product::kBundleIdentifier) +
                                                  QStringLiteral(".tap-lookup")))
{
}

ProcessTapCapture::~ProcessTapCapture()
{
    // By now weak pointers to this object no longer lock, so a callback that still arrives returns
    // without touching it while the hardware objects are released.
    stop();
}

PcmBufferHandler ProcessTapCapture::bufferHandler() const
{
    std::lock_guard guard(m_bufferHandlerLock);
    return m_storedBufferHandler;
}

void ProcessTapCapture::setBufferHandler(PcmBufferHandler handler)
{
    PcmBufferHandler previous;
    {
        // The old handler is moved out rather than overwritten: destroying what it captured can
        // run foreign code, and if that code called back into a getter here it would block on this
        // non-recursive mutex.
        std::lock_guard guard(m_bufferHandlerLock);
        previous = std::exchange(m_storedBufferHandler, std::move(handler));
    }
    // `previous` (and whatever it holds) goes away here, outside the lock.
}

void ProcessTapCapture::setFailureHandler(std::function<void()> handler)
{
    std::function<void()> previous;
    {
        std::lock_guard guard(m_bufferHandlerLock);
        previous = std::exchange(m_failureHandler, std::move(handler));
    }
}

bool ProcessTapCapture::hasIOProc() const
{
    return m_ioProcID.has_value();
}

std::vector<AudioObjectID> ProcessTapCapture::currentMemberObjects() const
{
    std::lock_guard guard(m_rebindLock);
    return m_currentMemberObjects;
}

bool ProcessTapCapture::hasProcessListListener() const
{
    std::lock_guard guard(m_rebindLock);
    return m_processListListener.has_value();
}

std::optional<AudioFormat> ProcessTapCapture::format() const
{
    std::lock_guard guard(m_bufferHandlerLock);
    return m_format;
}

std::optional<AudioFormat> ProcessTapCapture::tapFormat() const
{
    std::lock_guard guard(m_bufferHandlerLock);
    return m_tapFormat;
}

// Groups the system's audio process objects by process ID, then keeps the groups whose process is
// `pid` or has `pid` as its responsible process. With objects 40 (process 7), 41 (process 9) and
// 42 (process 7), and 7 responsible for 9, the result is 40, 42, 41.
std::vector<AudioObjectID> ProcessTapCapture::processObjectIDs(AudioHardware &hardware,
                                                               const Workspace &workspace,
                                                               int32_t pid)
{
    std::vector<AudioObjectID> objects;
    try {
        objects = readArrayProperty(hardware, kAudioHardwarePropertyProcessObjectList,
                                    kAudioObjectPropertyScopeGlobal, kAudioObjectSystemObject);
    } catch (const CoreAudioError &) {
        // An unreadable list looks the same as no processes: `chooseDescription` then falls back
        // to the bundle ID or throws, and `applyMembers` keeps the members it has.
        return {};
    }

    // The map sorts by process ID, so the order of first appearance is kept separately. A stable
    // order matters because `applyMembers` compares whole lists, and a mere reordering would count
    // as a change.
    std::vector<int32_t> order;
    std::map<int32_t, std::vector<AudioObjectID>> byProcess;
    for (AudioObjectID object : objects) {
        int32_t processID = -1;
        try {
            processID = readScalarProperty<int32_t>(hardware, kAudioProcessPropertyPID,
                                                    kAudioObjectPropertyScopeGlobal, object, -1);
        } catch (const CoreAudioError &) {
            // A process can end between the reading of the list and this query; its object is
            // skipped and the rest are still used.
            continue;
        }
        // This also drops the -1 that stands for an ID that could not be read.
        if (processID < 1)
            continue;
        auto [it, inserted] = byProcess.try_emplace(processID);
        if (inserted)
            order.push_back(processID);
        it->second.push_back(object);
    }

    std::vector<AudioObjectID> result;
    for (int32_t processID : order) {
        if (processID == pid ||
            AudioProcessEnumerator::responsiblePID(workspace, processID) == pid) {
            const auto &ids = byProcess[processID];
            result.insert(result.end(), ids.begin(), ids.end());
        }
    }
    return result;
}

std::optional<std::pair<AudioFormat, AudioFormat>>
ProcessTapCapture::makeFormats(double deviceRate, const AudioFormat &tapFormat)
{
    // Both formats get this one rate, since `convertTapBuffer` does not resample and refuses
    // unequal rates. A tap at 44100 on a device at 48000 gives two formats at 48000; a device rate
    // of 0 gives two at 44100.
    const double rate = deviceRate > 0 ? deviceRate : tapFormat.sampleRate();
    std::optional<AudioFormat> tapAtRate = tapFormat;
    if (rate != tapFormat.sampleRate()) {
        StreamDescription description = tapFormat.streamDescription();
        description.sampleRate = rate;
        tapAtRate = AudioFormat::fromStreamDescription(description);
        if (!tapAtRate)
            return std::nullopt;
    }
    // The channel count comes from the tap's format, so conversion changes the layout of the
    // samples and not their number.
    auto delivery = AudioFormat::standard(rate, tapAtRate->channelCount());
    if (!delivery)
        return std::nullopt;
    return std::make_pair(*delivery, *tapAtRate);
}

std::shared_ptr<PcmBuffer> ProcessTapCapture::convertTapBuffer(const PcmBuffer &source,
                                                               const AudioFormat &format)
{
    const AudioFormat &sourceFormat = source.format();
    float *const *from = source.floatChannelData();
    // Everything is checked before anything is allocated; a null `from` means the source has no
    // float samples to read.
    if (sourceFormat.channelCount() != format.channelCount() ||
        sourceFormat.sampleRate() != format.sampleRate() || format.isInterleaved() || !from)
        return nullptr;

    const uint32_t frames = source.frameLength();
    auto result = PcmBuffer::create(format, frames);
    if (!result || !result->setFrameLength(frames))
        return nullptr;
    float *const *to = result->floatChannelData();
    if (!to)
        return nullptr;

    const uint32_t channels = format.channelCount();
    // Interleaved samples all lie in `from[0]`, frame after frame, while the other layout has one
    // pointer per channel and needs just a copy for each.
    if (sourceFormat.isInterleaved()) {
        if (channels == 2) {
            dsp::deinterleaveStereo(from[0], to[0], to[1], frames);
        } else {
            // The transpose turns frames into one contiguous row per channel. For 3 channels of 4
            // frames `rows` holds 12 floats, and channel 2 starts at 2 * 4 = 8. The extra copy is
            // needed because the channels of `result` are reached through separate pointers. The 4
            // in the byte counts is the size of a 32-bit float.
            std::vector<float> rows(size_t(frames) * channels, 0.0f);
            dsp::transpose(from[0], rows.data(), channels, frames);
            for (uint32_t c = 0; c < channels; ++c)
                std::memcpy(to[c], rows.data() + size_t(c) * frames, size_t(frames) * 4);
        }
    } else {
        for (uint32_t c = 0; c < channels; ++c)
            std::memcpy(to[c], from[c], size_t(frames) * 4);
    }
    return result;
}

// Decides what the tap covers. `members` receives the process objects the tap is bound to, which
// `applyMembers` later compares against; for system audio it is left as passed in.
TapDescription ProcessTapCapture::chooseDescription(std::vector<AudioObjectID> &members)
{
    const bool namesBundles = m_hardware->supportsBundleIDTaps();
    const QString ownBundle = QString::fromLatin1(Product::kBundleIdentifier);

    if (m_target.isSystemAudio()) {
        // Stays empty when the lookup throws, which is tolerable as long as the bundle ID can
        // exclude this application instead.
        std::optional<AudioObjectID> own;
        try {
            own = processObjectID(*m_hardware, m_workspace->currentProcessID());
        } catch (const CoreAudioError &) {
        }
        // With neither a process object nor a bundle ID to exclude, the tap would pick up this
        // application's own output and feed it back into the recording, so starting fails instead.
        if (!own && !namesBundles)
            throw CoreAudioError::osStatus(
                kAudioHardwareBadObjectError,
                QStringLiteral("identify CorvellaRecord for feedback prevention"));
        auto description = TapDescription::stereoGlobalTapExcluding(
            own ? std::vector<AudioObjectID>{*own} : std::vector<AudioObjectID>{});
        if (namesBundles)
            description.bundleIDs = QStringList{ownBundle};
        return description;
    }

    // Relies on a target that is not system audio having a process ID.
    const int32_t pid = *m_target.pid();
    std::vector<AudioObjectID> ids;
    for (AudioObjectID id : processObjectIDs(*m_hardware, *m_workspace, pid)) {
        if (id != kAudioObjectUnknown)
            ids.push_back(id);
    }
    const auto app = m_workspace->runningApplication(pid);
    const std::optional<QString> bundle = app ? app->bundleIdentifier : std::nullopt;

    if (!ids.empty()) {
        // Copied before the next statement moves `ids` away.
        members = ids;
        auto description = TapDescription::stereoMixdown(std::move(ids));
        // The application, not only these processes: its other instances and a relaunch too.
        if (bundle && !bundle->isEmpty() && namesBundles)
            description.bundleIDs = QStringList{*bundle};
        return description;
    }
    // The application runs but has no audio process object yet. A tap bound by bundle ID alone can
    // still be made, with an empty member list; once objects appear, the process list listener
    // finds a list that differs from the empty one and applies it.
    if (bundle && !bundle->isEmpty() && namesBundles) {
        auto description = TapDescription::stereoMixdown({});
        description.bundleIDs = QStringList{*bundle};
        members.clear();
        return description;
    }
    // The name is for the error's text; without a usable one the process is given by number, such
    // as "PID 512".
    const bool named = app && app->localizedName && !app->localizedName->isEmpty();
    throw ProcessTapError::appHasNotPlayedAudio(
        named ? *app->localizedName : QStringLiteral("PID ") + QString::number(pid));
}

// Runs the start in an order that `stop` can undo at any point: an ID is stored as soon as its
// object exists, before the next step that may throw.
void ProcessTapCapture::start()
{
    if (m_started)
        return;

    std::vector<AudioObjectID> members;
    TapDescription description = chooseDescription(members);
    // A new UUID for each start; `startAfterTapCreated` puts the same one into the aggregate's tap
    // list, which is how the device finds this tap.
    description.uuid = QUuid::createUuid();
    description.name = QStringLiteral("CorvellaRecord Tap");
    description.isPrivate = true;
    description.muteBehavior = m_muteTappedAudio ? TapDescription::MuteBehavior::mutedWhenTapped
                                                 : TapDescription::MuteBehavior::unmuted;

    AudioObjectID tap = kAudioObjectUnknown;
    OSStatus status = m_hardware->createProcessTap(description, tap);
    if (status == kAudioHardwareNoError && tap == kAudioObjectUnknown) {
        // A tap that "succeeded" without an object could never be destroyed or read.
        status = kAudioHardwareBadObjectError;
    }
    if (status != kAudioHardwareNoError)
        throw CoreAudioError::osStatus(status, QStringLiteral("create process tap"));
    m_tapID = tap;
    {
        // Stored before the listeners exist, because a re-binding starts from this description and
        // changes just its processes.
        std::lock_guard guard(m_rebindLock);
        m_tapDescription = description;
        m_currentMemberObjects = members;
    }

    try {
        startAfterTapCreated(description);
    } catch (...) {
        // `m_started` is still false here, but `stop` does not test it: it goes by the stored IDs,
        // so the tap and whatever followed it are released before the caller sees the original
        // error.
        stop();
        throw;
    }

    // Set before the listeners are registered, since their callbacks ignore changes while the
    // capture is not started. System audio has no process ID and so gets no process list listener:
    // there are no members to follow.
    m_started = true;
    registerDeviceLifeListener(m_aggregateID);
    if (auto pid = m_target.pid())
        registerProcessListListener(*pid);
}

void ProcessTapCapture::startAfterTapCreated(const TapDescription &description)
{
    const CoreAudioError unsupported = CoreAudioError::osStatus(
        kAudioHardwareUnsupportedOperationError, QStringLiteral("unsupported tap format"));

    const auto streamDescription = readScalarProperty<StreamDescription>(
        *m_hardware, kAudioTapPropertyFormat, kAudioObjectPropertyScopeGlobal, m_tapID,
        StreamDescription{});
    const auto tapFormat = AudioFormat::fromStreamDescription(streamDescription);
    // The conversion reads samples through float pointers, so a tap in another sample type is
    // refused here rather than yielding no buffers later.
    if (!tapFormat || tapFormat->commonFormat() != CommonFormat::float32)
        throw unsupported;

    const AudioObjectID outputDevice = defaultOutputDeviceID(*m_hardware);
    // The aggregate refers to its output device by UID, not by object ID; the same UID serves as
    // its main device and its one sub-device.
    const QString outputUID = readStringProperty(*m_hardware, kAudioDevicePropertyDeviceUID,
                                                 kAudioObjectPropertyScopeGlobal, outputDevice);

    AggregateDeviceDescription aggregate;
    aggregate.name = QStringLiteral("CorvellaRecord Capture");
    aggregate.uid = QStringLiteral("CorvellaRecord-") + upperCaseText(QUuid::createUuid());
    aggregate.mainSubDeviceUID = outputUID;
    aggregate.isPrivate = true;
    aggregate.isStacked = false;
    aggregate.tapAutoStart = true;
    aggregate.subDevices = {{outputUID}};
    aggregate.taps = {{upperCaseText(description.uuid), true}};

    AudioObjectID device = kAudioObjectUnknown;
    OSStatus status = m_hardware->createAggregateDevice(aggregate, device);
    // As with the tap, success without an object is turned into an error, as there would be
    // nothing to start or to destroy.
    if (status == kAudioHardwareNoError && device == kAudioObjectUnknown)
        status = kAudioHardwareBadObjectError;
    if (status != kAudioHardwareNoError)
        throw CoreAudioError::osStatus(status, QStringLiteral("create aggregate device"));
    m_aggregateID = device;

    // The rate is asked of the new aggregate, because its cycles are what the IO proc receives;
    // the default of 0.0 makes `makeFormats` fall back to the tap's rate.
    const auto deviceRate =
        readScalarProperty<double>(*m_hardware, kAudioDevicePropertyNominalSampleRate,
                                   kAudioObjectPropertyScopeGlobal, device, 0.0);
    const auto formats = makeFormats(deviceRate, *tapFormat);
    if (!formats)
        throw unsupported;
    {
        // Must come before the device starts: `handleCycle` drops cycles for as long as either
        // format is absent.
        std::lock_guard guard(m_bufferHandlerLock);
        m_format = formats->first;
        m_tapFormat = formats->second;
    }

    // A strong pointer in the callback would keep the capture alive through its own IO proc, and
    // the destructor that removes that proc would not run.
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    IOProcID proc = 0;
    status = m_hardware->createIOProc(
        device, m_queue,
        [weak](const AudioTimeStamp &, const AudioBufferList &input,
               const AudioTimeStamp &inputTime, AudioBufferList &, const AudioTimeStamp &) {
            if (auto self = weak.lock())
                self->handleCycle(input, inputTime);
        },
        proc);
    if (status != kAudioHardwareNoError)
        throw CoreAudioError::osStatus(status, QStringLiteral("create IO proc"));
    // Kept before the device is started, so that a failed start still has its IO proc destroyed by
    // `stop`.
    m_ioProcID = proc;

    status = m_hardware->deviceStart(device, proc);
    if (status != kAudioHardwareNoError)
        throw CoreAudioError::osStatus(status, QStringLiteral("start aggregate device"));
}

void ProcessTapCapture::registerProcessListListener(int32_t pid)
{
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    PropertyListenerRegistration registration = 0;
    const OSStatus status = m_hardware->addPropertyListener(
        kAudioObjectSystemObject, kProcessListAddress, m_queue,
        [weak, pid] {
            if (auto self = weak.lock())
                self->rebindProcesses(pid);
        },
        registration);
    // Following the application is an extra, not a condition of recording: without the listener
    // the capture goes on with the members it started with.
    if (status != kAudioHardwareNoError)
        return;
    std::lock_guard guard(m_rebindLock);
    m_processListListener = registration;
}

void ProcessTapCapture::registerDeviceLifeListener(AudioObjectID device)
{
    // The callback carries the device it was registered for, so a late call can be told from one
    // about the aggregate of a later start.
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    PropertyListenerRegistration registration = 0;
    const OSStatus status = m_hardware->addPropertyListener(
        device, kDeviceLifeAddress, m_queue,
        [weak, device] {
            if (auto self = weak.lock())
                self->deviceLifeChanged(device);
        },
        registration);
    if (status != kAudioHardwareNoError)
        return;
    std::lock_guard guard(m_rebindLock);
    m_deviceLifeListener = registration;
}

void ProcessTapCapture::deviceLifeChanged(AudioObjectID device)
{
    // A device that cannot say whether it lives is taken to live: only a clear 0 is a failure.
    uint32_t alive = 1;
    try {
        alive = readScalarProperty<uint32_t>(*m_hardware, kAudioDevicePropertyDeviceIsAlive,
                                             kAudioObjectPropertyScopeGlobal, device, 1);
    } catch (const CoreAudioError &) {
        return;
    }
    std::function<void()> handler;
    {
        std::lock_guard guard(m_rebindLock);
        // Passes on just the first death of the current device. A notification that arrives after
        // `stop`, or for an earlier aggregate, ends here; `stop` clears the flag so that the next
        // run can report again.
        if (alive != 0 || !m_started || m_aggregateID != device || m_failureReported)
            return;
        m_failureReported = true;
    }
    {
        // The two locks are taken one after the other, not nested, and the handler is called with
        // neither held, so it can itself call methods that take them.
        std::lock_guard guard(m_bufferHandlerLock);
        handler = m_failureHandler;
    }
    if (handler)
        handler();
}

void ProcessTapCapture::rebindProcesses(int32_t pid)
{
    // Looked up in order on a queue of their own, applied in order on this one.
    std::weak_ptr<ProcessTapCapture> weak = weak_from_this();
    // Both queues are serial, so for two quick changes the newer lookup is also applied last and
    // an older list cannot replace it. The capture is locked anew at each hop, and a step that
    // finds it gone does nothing.
    m_lookupQueue->async([weak, pid] {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<AudioObjectID> ids;
        for (AudioObjectID id : processObjectIDs(*self->m_hardware, *self->m_workspace, pid)) {
            if (id != kAudioObjectUnknown)
                ids.push_back(id);
        }
        self->m_queue->async([weak, ids = std::move(ids)]() mutable {
            if (auto capture = weak.lock())
                capture->applyMembers(std::move(ids));
        });
    });
}

// Points the running tap at a new set of processes without recreating it. `stop` clears the
// description and the listener under this same lock, so a lookup that finishes after it changes
// nothing.
void ProcessTapCapture::applyMembers(std::vector<AudioObjectID> ids)
{
    std::lock_guard guard(m_rebindLock);
    if (!m_started || !m_processListListener || m_tapID == kAudioObjectUnknown || !m_tapDescription)
        return;
    // An empty list keeps the last members instead of unbinding the tap. With members 40 and 42, a
    // lookup that finds none leaves both in place, and a later one that finds 51 replaces them.
    if (ids == m_currentMemberObjects || ids.empty())
        return;
    // Edited as a copy and stored after the hardware accepts it. If the write fails, the old list
    // stays on record, so the next change is compared with what the tap really has and can be
    // tried again.
    TapDescription description = *m_tapDescription;
    description.processes = ids;
    const OSStatus status =
        m_hardware->setPropertyData(m_tapID,
                                    {kAudioTapPropertyDescription, kAudioObjectPropertyScopeGlobal,
                                     kAudioObjectPropertyElementMain},
                                    description);
    if (status != kAudioHardwareNoError)
        return;
    m_tapDescription = std::move(description);
    m_currentMemberObjects = std::move(ids);
}

// Runs once per I/O cycle. The formats and handler are copied under one lock, so they belong
// together, and the conversion and the handler run after it is released; a handler replaced
// meanwhile may still get this one buffer.
void ProcessTapCapture::handleCycle(const AudioBufferList &input, const AudioTimeStamp &time)
{
    std::optional<AudioFormat> format;
    std::optional<AudioFormat> tapFormat;
    PcmBufferHandler handler;
    {
        std::lock_guard guard(m_bufferHandlerLock);
        format = m_format;
        tapFormat = m_tapFormat;
        handler = m_storedBufferHandler;
    }
    if (!format || !tapFormat || !handler)
        return;
    const auto wrapped = PcmBuffer::wrap(*tapFormat, input);
    if (!wrapped || wrapped->frameLength() == 0)
        return;
    // Core Audio's input memory is valid just for the duration of the callback, so the samples
    // must be copied before a receiver may keep them.
    auto converted = convertTapBuffer(*wrapped, *format);
    if (!converted)
        return;
    // A host time of 0 means the cycle carries none; the buffer's capture time is then left unset
    // instead of being given as 0.
    if (time.hostTime > 0)
        converted->setCaptureTime(int64_t(time.hostTime));
    // The cycle's place on the device's timeline: a jump says the cycles between were lost.
    converted->setSampleTime(int64_t(std::llround(time.sampleTime)));
    converted->setAbsentFramesBefore(time.absentFrames);
    handler(std::move(converted));
}

// Takes the registrations out under the lock and removes them after releasing it: the callbacks
// take `m_rebindLock` too, so a removal that waited for a running one would otherwise deadlock.
// The swap also leaves nothing for a second call to remove.
void ProcessTapCapture::removeListeners()
{
    std::optional<PropertyListenerRegistration> processList;
    std::optional<PropertyListenerRegistration> deviceLife;
    {
        std::lock_guard guard(m_rebindLock);
        processList = std::exchange(m_processListListener, std::nullopt);
        deviceLife = std::exchange(m_deviceLifeListener, std::nullopt);
    }
    if (processList)
        m_hardware->removePropertyListener(kAudioObjectSystemObject, kProcessListAddress, m_queue,
                                           *processList);
    // Needs `m_aggregateID` as it was at registration, so this has to happen before `stop` clears
    // that ID.
    if (deviceLife)
        m_hardware->removePropertyListener(m_aggregateID, kDeviceLifeAddress, m_queue, *deviceLife);
}

// Each step tests its own state, which makes this usable after a partial start and when called
// twice. Users go before what they use: the listeners, then the IO proc, then the aggregate, then
// the tap it contains. The formats are left in place, so `format` still answers after a stop.
void ProcessTapCapture::stop()
{
    removeListeners();
    {
        std::lock_guard guard(m_rebindLock);
        m_tapDescription.reset();
        m_currentMemberObjects.clear();
        m_failureReported = false;
    }
    // The proc is stopped before it is destroyed, and both calls need the aggregate's ID, which is
    // cleared further down.
    if (m_ioProcID && m_aggregateID != kAudioObjectUnknown) {
        m_hardware->deviceStop(m_aggregateID, *m_ioProcID);
        m_hardware->destroyIOProc(m_aggregateID, *m_ioProcID);
    }
    m_ioProcID.reset();
    // The exchange reads and clears the ID in one step, so a device is destroyed once;
    // `kAudioObjectUnknown` is 0, which makes the condition false when there is none. The tap
    // below is handled alike.
    if (const AudioObjectID device = m_aggregateID.exchange(kAudioObjectUnknown))
        m_hardware->destroyAggregateDevice(device);
    if (const AudioObjectID tap = m_tapID.exchange(kAudioObjectUnknown))
        m_hardware->destroyProcessTap(tap);
    m_started = false;
}

} // namespace corvella
