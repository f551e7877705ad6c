// What "Hear the final mix" adds to the direct path, sample-accurately: in a private PipeWire
// session a player plays clicks; one capture stream, linked by hand, takes the player's own
// output port on its left channel and the speakers' monitor on its right. Without a recording the
// monitor carries the player itself (the direct path); during a recording with the mix played
// back it carries our output instead (the player is muted). Each click's lag between the two
// channels is found by cross-correlation; the added delay is a recording's lag minus the direct
// path's. The probe's stream is linked once, before the first recording, so that its links move
// nothing while one runs; the direct path is measured again before each recording, and a
// recording is refused when the probe itself missed cycles or was called late, or when the direct
// path before it had changed. Printed per recording, for each quantum.
//
//   latency_probe [RECORDINGS [SECONDS_EACH [QUANTUM...]]]   (defaults: 5 x 4 s, 1024 2048)
//   latency_probe --load N ...    also keeps N busy loops running (e.g. under taskset -c 0,1)
//   latency_probe --link-late ... takes the probe's links away before each start and makes them
//                                 again once the recording runs: the start then meets the graph
//                                 as it would without a probe (the muted player on its own, the
//                                 speakers idle), at the price of links made mid-recording

#include "ClickAnalysis.h"
#include "EngineRig.h"
#include "PrivateAudioSession.h"
#include "ProbeCapture.h"

#include "support/TestUtil.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <optional>

using namespace corvella;
using namespace corvella::e2e;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPlayerNode = "corvella-probe-clicks";
constexpr const char *kProbeNode = "corvella-probe-capture";
constexpr double kRate = 48000;
constexpr double kClickInterval = 0.5;
constexpr double kDirectSeconds = 2;
// Left out after a start: the engine's streams and the mute are still being made.
constexpr double kSettleSeconds = 0.6;
constexpr double kMaxLagSeconds = 0.4;

struct Lags {
    std::vector<int64_t> frames; // one per click
    int missing = 0;             // clicks the monitor did not carry
    ProbeCapture::Mark counts;   // what disturbed the probe meanwhile
    bool disturbed() const
    {
        return counts.missedCycles + counts.lateCalls + counts.otherSizes > 0;
    }
    std::optional<int64_t> median() const
    {
        if (frames.empty())
            return std::nullopt;
        std::vector<int64_t> sorted = frames;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// Each click's lag from the player's port (left) to the speakers' monitor (right).
Lags measure(const ProbeCapture::Window &window)
{
    Lags lags;
    lags.counts = window.counts;
    const auto &direct = window.left;
    const auto &monitor = window.right;
    const auto maxLag = int64_t(kMaxLagSeconds * kRate);
    for (size_t onset : clickOnsets(direct, size_t(kClickInterval / 4 * kRate))) {
        if (onset < size_t(maxLag / 8) || onset + size_t(maxLag) + 480 > direct.size())
            continue;
        if (auto lag = lagAround(direct, monitor, onset, -maxLag / 8, maxLag))
            lags.frames.push_back(*lag);
        else
            ++lags.missing;
    }
    return lags;
}

// What the probe saw over the next `seconds`.
Lags probe(const ProbeCapture &capture, double seconds)
{
    const auto from = capture.mark();
    test::spinFor(std::chrono::milliseconds(int(seconds * 1000)));
    return measure(capture.window(from, capture.mark()));
}

QString disturbance(const Lags &lags)
{
    const auto &c = lags.counts;
    return QString("probe: %1 cycles, %2 missed, %3 late calls, %4 of another size")
        .arg(c.cycles)
        .arg(c.missedCycles)
        .arg(c.lateCalls)
        .arg(c.otherSizes);
}

QString describe(const Lags &lags, int64_t direct, int quantum)
{
    const auto median = lags.median();
    if (!median)
        return QString("no clicks measured (%1 missing)").arg(lags.missing);
    const auto [low, high] = std::minmax_element(lags.frames.begin(), lags.frames.end());
    const auto ms = [](int64_t frames) { return double(frames) * 1000.0 / kRate; };
    const int64_t added = *median - direct;
    return QString("%1 frames = %2 ms = %3 quantum (min %4, max %5 frames; %6 clicks, %7 missing)")
        .arg(added)
        .arg(ms(added), 0, 'f', 2)
        .arg(double(added) / quantum, 0, 'f', 2)
        .arg(*low - direct)
        .arg(*high - direct)
        .arg(lags.frames.size())
        .arg(lags.missing);
}

int runQuantum(int quantum, int recordings, double seconds, int load, bool linkLate)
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

    // One probe stream for all recordings, linked before the first.
    const double total = kDirectSeconds * 2 + recordings * (kDirectSeconds + seconds + 3) + 10;
    ProbeCapture capture(kProbeNode, kRate, total);
    capture.expectQuantum(uint32_t(quantum));
    if (!capture.start(&error)) {
        std::fprintf(stderr, "latency_probe: %s\n", qPrintable(error));
        return 1;
    }
    if (!rig.link(kPlayerNode, "output_FL", kProbeNode, "input_FL") ||
        !rig.link(PrivateAudioSession::kSpeakersName, "monitor_FL", kProbeNode, "input_FR")) {
        std::fprintf(stderr, "latency_probe: the probe's links could not be made\n");
        return 1;
    }
    test::spinFor(std::chrono::milliseconds(int(kDirectSeconds * 1000)));
    const Lags directLags = probe(capture, kDirectSeconds);
    const auto direct = directLags.median();
    if (!direct) {
        std::fprintf(stderr, "latency_probe: no clicks on the direct path\n");
        return 1;
    }
    std::printf("quantum %d (%.1f ms): direct path, monitor behind the player's port by %lld "
                "frames (%s)\n",
                quantum, quantum * 1000.0 / kRate, (long long)*direct,
                qPrintable(disturbance(directLags)));

    const auto source =
        RecordingSource::app(int32_t(player->pid()), std::nullopt, "Click Player", true);
    for (int r = 1; r <= recordings; ++r) {
        // The direct path just before each recording: a probe disturbed there, or a direct path
        // other than the first, makes the recording's figure unusable.
        const Lags before = probe(capture, kDirectSeconds);
        if (linkLate) {
            session.runTool("pw-link", {"-d", QString(kPlayerNode) + ":output_FL",
                                        QString(kProbeNode) + ":input_FL"});
            session.runTool("pw-link",
                            {"-d", QString(PrivateAudioSession::kSpeakersName) + ":monitor_FL",
                             QString(kProbeNode) + ":input_FR"});
        }
        rig.start({source}, /*passthrough*/ true);
        if (linkLate &&
            (!rig.link(kPlayerNode, "output_FL", kProbeNode, "input_FL") ||
             !rig.link(PrivateAudioSession::kSpeakersName, "monitor_FL", kProbeNode, "input_FR")))
            std::fprintf(stderr, "latency_probe: the probe's links could not be made again\n");
        test::spinFor(std::chrono::milliseconds(int(kSettleSeconds * 1000)));
        const Lags lags = probe(capture, seconds);
        rig.stop();
        const bool refused = before.disturbed() || lags.disturbed() || before.median() != direct;
        std::printf("  recording %d: %s%s\n    direct path before it %s frames (%s); during it "
                    "%s\n",
                    r, refused ? "REFUSED, " : "", qPrintable(describe(lags, *direct, quantum)),
                    before.median() ? qPrintable(QString::number(*before.median())) : "unmeasured",
                    qPrintable(disturbance(before)), qPrintable(disturbance(lags)));
        for (const QString &warning : rig.lostAudio())
            std::printf("    the recording reported: %s\n", qPrintable(warning));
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
    bool linkLate = false;
    for (bool option = true; option;) {
        option = false;
        if (args.size() >= 2 && args[0] == "--load") {
            load = args[1].toInt();
            args = args.mid(2);
            option = true;
        } else if (!args.isEmpty() && args[0] == "--link-late") {
            linkLate = true;
            args = args.mid(1);
            option = true;
        }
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
    if (linkLate)
        std::printf("the probe's link from the player is made after each start\n");
    int status = 0;
    for (int quantum : quanta)
        status |= runQuantum(quantum, recordings, seconds, load, linkLate);
    return status;
}
