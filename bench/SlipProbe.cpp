// Whether an application's audio keeps its time through a long recording: one player plays a
// click every second, recorded by the engine as the application and, at the same time, by a
// plain capture stream linked to the same player (the witness). A player that misses cycles
// itself moves its clicks later in both files alike; what only the engine's file shows is the
// recorder's own doing. The right channel holds a steady tone, so a hole in it is audio missing
// from that file. Per file: where the clicks sit within the second over time and how much of
// the tone is missing; and the engine's lost-audio report.
// With `microphone` first, the player feeds the virtual microphone instead, the engine records
// that microphone, and the witness is a plain capture stream of the same microphone.
//
//   slip_probe [microphone] [SECONDS [QUANTUM [FOLDER]]]
//   (defaults: 60 s, 1024; FOLDER keeps both files)

#include "AudioAnalysis.h"
#include "ClickAnalysis.h"
#include "EngineRig.h"
#include "PrivateAudioSession.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstdio>

using namespace corvella;
using namespace corvella::e2e;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPlayerNode = "corvella-slip-clicks";
constexpr const char *kWitnessNode = "corvella-slip-witness";
// Frames of digital silence in a row that a tone never has: a hole.
constexpr size_t kHole = 16;
constexpr double kToneHz = 997;
constexpr size_t kFit = 480; // frames a tone's phase is measured over

// The phase of the tone over `kFit` frames from `from`, as of frame 0 of the file.
double tonePhase(const std::vector<float> &tone, size_t from, double rate)
{
    double c = 0, s = 0;
    for (size_t k = from; k < from + kFit && k < tone.size(); ++k) {
        const double t = 2 * M_PI * kToneHz * double(k) / rate;
        c += tone[k] * std::cos(t);
        s += tone[k] * std::sin(t);
    }
    return std::atan2(c, s);
}

// Each click's distance (frames) from the first one's place in its second, and where it moved.
void describe(const char *name, const std::optional<DecodedAudio> &audio)
{
    if (!audio || audio->channels.empty()) {
        std::printf("  %s: no file\n", name);
        return;
    }
    const double rate = audio->sampleRate;
    const auto onsets = clickOnsets(audio->channels[0], size_t(rate / 4));
    if (onsets.size() < 2) {
        std::printf("  %s: %zu clicks\n", name, onsets.size());
        return;
    }
    int64_t previous = 0;
    int steps = 0;
    std::printf("  %s: %.2f s, %zu clicks, first at %.4f s within its second; moved:", name,
                audio->seconds(), onsets.size(), std::fmod(double(onsets[0]) / rate, 1.0));
    for (size_t onset : onsets) {
        const double since = double(onset - onsets[0]);
        const auto off = int64_t(std::llround(since - std::round(since / rate) * rate));
        if (std::llabs(off - previous) > 2) {
            std::printf(" %+lld@%.0fs", (long long)(off - previous), double(onset) / rate);
            previous = off;
            ++steps;
        }
    }
    std::printf("\n    in all %+lld frames (%.1f ms) in %d steps\n", (long long)previous,
                double(previous) * 1000 / rate, steps);
    if (audio->channels.size() < 2)
        return;
    // Runs of digital silence in the tone, from its first sound to a second before the end.
    const auto &tone = audio->channels[1];
    size_t i = 0;
    while (i < tone.size() && tone[i] == 0.0f)
        ++i;
    size_t missing = 0, holes = 0, inserted = 0, run = 0;
    for (; i + size_t(rate) < tone.size(); ++i) {
        run = tone[i] == 0.0f ? run + 1 : 0;
        if (run == kHole)
            ++holes, missing += kHole;
        else if (run > kHole)
            ++missing;
        // At a hole's end: did the tone go on where it stopped (silence put in, nothing of it
        // missing) or where the time had got to (silence in place of its audio)?
        if (run >= kHole && i + 1 < tone.size() && tone[i + 1] != 0.0f && i + 1 >= run + kFit) {
            const size_t begin = i + 1 - run;
            const double step = tonePhase(tone, i + 1, rate) - tonePhase(tone, begin - kFit, rate);
            const double ifInserted = -2 * M_PI * kToneHz * double(run) / rate;
            const auto wrap = [](double a) { return std::remainder(a, 2 * M_PI); };
            if (std::abs(wrap(step - ifInserted)) < std::abs(wrap(step)))
                ++inserted;
        }
    }
    std::printf("    tone missing %.3f s in %zu holes, %zu of them silence put in while the tone "
                "went on after it where it stopped\n",
                double(missing) / rate, holes, inserted);
}

void report(EngineRig &rig, double seconds, int quantum, const QString &recorded,
            const QString &witnessFile, const QString &keep)
{
    if (!keep.isEmpty()) {
        QFile::copy(recorded, keep + "/engine.wav");
        QFile::copy(witnessFile, keep + "/witness.wav");
    }
    std::printf("quantum %d, %.0f s\n", quantum, seconds);
    describe("engine ", decodeAudioFile(recorded));
    describe("witness", decodeAudioFile(witnessFile));
    for (const QString &message : rig.lostAudio())
        std::printf("  engine reported lost: %s\n", qPrintable(message));
    for (const QString &message : rig.errors())
        std::printf("  engine reported: %s\n", qPrintable(message));
}

// The microphone's mode: the clicks and tone feed the virtual microphone, which the engine
// records as a microphone and a plain capture stream of the same microphone records beside it.
int probeMicrophone(PrivateAudioSession &session, EngineRig &rig, const QString &played,
                    double seconds, int quantum, const QString &keep)
{
    auto feeder = session.feedMicrophone(played);
    if (!feeder->started()) {
        std::fprintf(stderr, "slip_probe: the microphone could not be fed\n");
        return 1;
    }
    const QString witnessFile = session.workDir() + "/witness.wav";
    auto witness = session.startProcess(
        "pw-record",
        {"--target", PrivateAudioSession::kMicrophoneName, "-P",
         QString("{ node.name = %1 application.name = \"Slip Witness\" }").arg(kWitnessNode),
         "--rate", QString::number(PrivateAudioSession::kRate), "--channels", "2", "--format",
         "f32", witnessFile});
    if (!session.waitForRunningStream("Slip Witness")) {
        std::fprintf(stderr, "slip_probe: the witness did not run\n");
        return 1;
    }
    rig.start(
        {RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone")},
        /*passthrough*/ false);
    test::spinFor(std::chrono::milliseconds(int(seconds * 1000)));
    const QString recorded = rig.stop();
    witness.reset();
    report(rig, seconds, quantum, recorded, witnessFile, keep);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool microphone = args.value(0) == "microphone";
    if (microphone)
        args.removeFirst();
    const double seconds = args.value(0, "60").toDouble();
    const int quantum = args.value(1, "1024").toInt();
    PrivateAudioSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "slip_probe: no private session: %s\n", qPrintable(error));
        return 1;
    }
    EngineRig rig(session);
    if (!rig.forceQuantum(quantum)) {
        std::fprintf(stderr, "slip_probe: quantum %d not taken\n", quantum);
        return 1;
    }
    const QString clicks = session.workDir() + "/clicks.wav";
    const QString played = session.workDir() + "/clicks-and-tone.wav";
    const QString tone = session.toneFile(kToneHz, 0.3, 2, seconds + 30);
    if (!writeClickTrack(clicks, {.seconds = seconds + 30, .interval = 1.0, .leftOnly = true}) ||
        QProcess::execute("sox", {"-M", clicks, tone, played, "remix", "1", "4"}) != 0) {
        std::fprintf(stderr, "slip_probe: sox could not make the clicks\n");
        return 1;
    }
    if (microphone)
        return probeMicrophone(session, rig, played, seconds, quantum, args.value(2));
    auto player = session.play({.applicationName = "Click Player",
                                .file = played,
                                .extraProperties = {QString("node.name = ") + kPlayerNode}});
    const QString witnessFile = session.workDir() + "/witness.wav";
    auto witness = rig.recordUnlinked(kWitnessNode, witnessFile);
    if (!rig.link(kPlayerNode, "output_FL", kWitnessNode, "input_FL") ||
        !rig.link(kPlayerNode, "output_FR", kWitnessNode, "input_FR")) {
        std::fprintf(stderr, "slip_probe: the witness could not be linked\n");
        return 1;
    }
    rig.start({RecordingSource::app(int32_t(player->pid()), std::nullopt, "Click Player", true)},
              /*passthrough*/ false);
    test::spinFor(std::chrono::milliseconds(int(seconds * 1000)));
    const QString recorded = rig.stop();
    witness.reset();
    report(rig, seconds, quantum, recorded, witnessFile, args.value(2));
    return 0;
}
