// What "Hear the final mix" adds to the direct path, sample-accurately: in a private PipeWire
// session a player plays clicks; one capture stream, linked by hand, takes the player's own
// output port on its left channel and the speakers' monitor on its right. Without a recording the
// monitor carries the player itself (the direct path); during a recording with the mix played
// back it carries our output instead (the player is muted). Each click's lag between the two
// channels is found by cross-correlation; the added delay is a recording's lag minus the direct
// path's. Printed per recording, for each quantum.
//
//   latency_probe [RECORDINGS [SECONDS_EACH [QUANTUM...]]]   (defaults: 5 x 4 s, 1024 2048)
//   latency_probe --load N ...    also keeps N busy loops running (e.g. under taskset -c 0,1)

#include "AudioAnalysis.h"
#include "ClickAnalysis.h"
#include "EngineRig.h"
#include "PrivateAudioSession.h"

#include "support/TestUtil.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace corvella;
using namespace corvella::e2e;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPlayerNode = "corvella-probe-clicks";
constexpr const char *kProbeNode = "corvella-probe-capture";
constexpr double kClickInterval = 0.5;
// Clicks this close to either end of a probe recording are left out: the links and the mute
// are still being made.
constexpr double kSettleSeconds = 0.6;

struct Lags {
    std::vector<int64_t> frames; // one per click
    int missing = 0;             // clicks the monitor did not carry
};

// Each click's lag from the player's port (left) to the speakers' monitor (right).
Lags measure(const QString &path)
{
    Lags lags;
    const auto audio = decodeAudioFile(path);
    if (!audio || audio->channelCount < 2)
        return lags;
    const auto &direct = audio->channels[0];
    const auto &monitor = audio->channels[1];
    const auto settle = size_t(kSettleSeconds * audio->sampleRate);
    const auto maxLag = int64_t(0.4 * audio->sampleRate);
    for (size_t onset : clickOnsets(direct, size_t(kClickInterval / 4 * audio->sampleRate))) {
        if (onset < settle || onset + settle + size_t(maxLag) > direct.size())
            continue;
        if (auto lag = lagAround(direct, monitor, onset, -maxLag / 8, maxLag))
            lags.frames.push_back(*lag);
        else
            ++lags.missing;
    }
    return lags;
}

// Probes `seconds` of what the monitor carries, with `during` running.
Lags probe(PrivateAudioSession &session, EngineRig &rig, const QString &name, double seconds)
{
    const QString path = session.workDir() + "/" + name + ".wav";
    auto recorder = rig.recordUnlinked(kProbeNode, path);
    const bool linked =
        rig.link(kPlayerNode, "output_FL", kProbeNode, "input_FL") &&
        rig.link(PrivateAudioSession::kSpeakersName, "monitor_FL", kProbeNode, "input_FR");
    if (!linked)
        std::fprintf(stderr, "latency_probe: the probe's links could not be made\n");
    test::spinFor(std::chrono::milliseconds(int(seconds * 1000)));
    recorder->stop();
    return measure(path);
}

QString describe(const Lags &lags, int64_t direct, int quantum)
{
    if (lags.frames.empty())
        return QString("no clicks measured (%1 missing)").arg(lags.missing);
    std::vector<int64_t> sorted = lags.frames;
    std::sort(sorted.begin(), sorted.end());
    const auto ms = [](int64_t frames) { return double(frames) * 1000.0 / 48000.0; };
    const int64_t median = sorted[sorted.size() / 2] - direct;
    return QString("%1 frames = %2 ms = %3 quantum (min %4, max %5 frames; %6 clicks, %7 missing)")
        .arg(median)
        .arg(ms(median), 0, 'f', 2)
        .arg(double(median) / quantum, 0, 'f', 2)
        .arg(sorted.front() - direct)
        .arg(sorted.back() - direct)
        .arg(sorted.size())
        .arg(lags.missing);
}

int runQuantum(int quantum, int recordings, double seconds, int load)
{
    PrivateAudioSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "latency_probe: no private session: %s\n", qPrintable(error));
        return 1;
    }
    std::vector<std::unique_ptr<TestProcess>> busy;
    busy.reserve(size_t(std::max(load, 0)));
    for (int i = 0; i < load; ++i)
        busy.push_back(session.startProcess("sh", {"-c", "while :; do :; done"}));
    EngineRig rig(session);
    if (!rig.forceQuantum(quantum)) {
        std::fprintf(stderr, "latency_probe: quantum %d not taken\n", quantum);
        return 1;
    }
    const QString clicks = session.workDir() + "/clicks.wav";
    if (!writeClickTrack(clicks, {.seconds = 600, .interval = kClickInterval})) {
        std::fprintf(stderr, "latency_probe: sox could not make the clicks\n");
        return 1;
    }
    auto player = session.play({.applicationName = "Click Player",
                                .file = clicks,
                                .extraProperties = {QString("node.name = ") + kPlayerNode}});

    const Lags directLags = probe(session, rig, "direct", 3);
    if (directLags.frames.empty()) {
        std::fprintf(stderr, "latency_probe: no clicks on the direct path\n");
        return 1;
    }
    std::vector<int64_t> sorted = directLags.frames;
    std::sort(sorted.begin(), sorted.end());
    const int64_t direct = sorted[sorted.size() / 2];
    std::printf("quantum %d (%.1f ms): direct path, monitor behind the player's port by %lld "
                "frames (min %lld, max %lld)\n",
                quantum, quantum * 1000.0 / 48000.0, (long long)direct, (long long)sorted.front(),
                (long long)sorted.back());

    const auto source =
        RecordingSource::app(int32_t(player->pid()), std::nullopt, "Click Player", true);
    for (int r = 1; r <= recordings; ++r) {
        rig.start({source}, /*passthrough*/ true);
        const Lags lags = probe(session, rig, QString("recording-%1").arg(r), seconds);
        rig.stop();
        std::printf("  recording %d: hearing the mix adds %s\n", r,
                    qPrintable(describe(lags, direct, quantum)));
        std::fflush(stdout);
        test::spinFor(500ms);
    }
    for (const QString &message : rig.errors())
        std::printf("  engine reported: %s\n", qPrintable(message));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int load = 0;
    if (args.size() >= 2 && args[0] == "--load") {
        load = args[1].toInt();
        args = args.mid(2);
    }
    const int recordings = args.value(0, "5").toInt();
    const double seconds = args.value(1, "4").toDouble();
    QList<int> quanta;
    for (const QString &q : args.mid(2))
        quanta << q.toInt();
    if (quanta.isEmpty())
        quanta = {1024, 2048};
    if (load > 0)
        std::printf("with %d busy loops\n", load);
    int status = 0;
    for (int quantum : quanta)
        status |= runQuantum(quantum, recordings, seconds, load);
    return status;
}
