// Whether every source of a recording keeps its time: one player plays clicks on its left channel
// to the speakers (recorded as the application) and, through a link made by hand from its left
// port to the virtual microphone's right input, into the microphone (recorded as the
// microphone). Both paths carry the same click at the same graph time; in the file the
// application's click is on the left and the microphone's on the right, so the lag between the
// channels, by cross-correlation, is the offset between the two sources. Also prints how the
// file's length compares with the time from the start to the stop. Per recording, per quantum.
//
//   alignment_probe [RECORDINGS [SECONDS_EACH [QUANTUM...]]]   (defaults: 5 x 4 s, 1024 2048)

#include "AudioAnalysis.h"
#include "ClickAnalysis.h"
#include "EngineRig.h"
#include "PrivateAudioSession.h"

#include "support/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace corvella;
using namespace corvella::e2e;
using namespace std::chrono_literals;

namespace {

constexpr const char *kPlayerNode = "corvella-align-clicks";

int runQuantum(int quantum, int recordings, double seconds)
{
    PrivateAudioSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "alignment_probe: no private session: %s\n", qPrintable(error));
        return 1;
    }
    EngineRig rig(session);
    if (!rig.forceQuantum(quantum)) {
        std::fprintf(stderr, "alignment_probe: quantum %d not taken\n", quantum);
        return 1;
    }
    const QString clicks = session.workDir() + "/clicks.wav";
    if (!writeClickTrack(clicks, {.seconds = 600, .interval = 0.5, .leftOnly = true})) {
        std::fprintf(stderr, "alignment_probe: sox could not make the clicks\n");
        return 1;
    }
    auto player = session.play({.applicationName = "Click Player",
                                .file = clicks,
                                .extraProperties = {QString("node.name = ") + kPlayerNode}});
    if (!rig.link(kPlayerNode, "output_FL", PrivateAudioSession::kMicrophoneName, "input_FR")) {
        std::fprintf(stderr, "alignment_probe: the microphone's link could not be made\n");
        return 1;
    }
    std::printf("quantum %d (%.1f ms)\n", quantum, quantum * 1000.0 / 48000.0);
    const auto app =
        RecordingSource::app(int32_t(player->pid()), std::nullopt, "Click Player", true);
    const auto mic =
        RecordingSource::microphone(PrivateAudioSession::kMicrophoneName, "Test Microphone");
    for (int r = 1; r <= recordings; ++r) {
        rig.start({app, mic}, /*passthrough*/ false);
        QElapsedTimer running;
        running.start();
        test::spinFor(std::chrono::milliseconds(int(seconds * 1000)));
        const double recorded = double(running.nsecsElapsed()) / 1e9;
        const auto audio = decodeAudioFile(rig.stop());
        if (!audio || audio->channelCount < 2) {
            std::printf("  recording %d: no file\n", r);
            continue;
        }
        std::vector<int64_t> lags;
        int missing = 0;
        const auto maxLag = int64_t(0.2 * audio->sampleRate);
        for (size_t onset : clickOnsets(audio->channels[0], size_t(audio->sampleRate / 8))) {
            if (onset + size_t(maxLag) * 2 > audio->frameCount())
                continue;
            if (auto lag =
                    lagAround(audio->channels[0], audio->channels[1], onset, -maxLag, maxLag))
                lags.push_back(*lag);
            else
                ++missing;
        }
        std::sort(lags.begin(), lags.end());
        if (lags.empty()) {
            std::printf("  recording %d: no clicks on both channels (%d missing)\n", r, missing);
            continue;
        }
        const int64_t median = lags[lags.size() / 2];
        std::printf("  recording %d: microphone behind the application by %lld frames = %.2f ms "
                    "(min %lld, max %lld; %zu clicks, %d missing); file %.3f s for %.3f s from "
                    "start to stop\n",
                    r, (long long)median, double(median) * 1000.0 / audio->sampleRate,
                    (long long)lags.front(), (long long)lags.back(), lags.size(), missing,
                    audio->seconds(), recorded);
        std::fflush(stdout);
        test::spinFor(300ms);
    }
    for (const QString &message : rig.errors())
        std::printf("  engine reported: %s\n", qPrintable(message));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const int recordings = args.value(0, "5").toInt();
    const double seconds = args.value(1, "4").toDouble();
    QList<int> quanta;
    for (const QString &q : args.mid(2))
        quanta << q.toInt();
    if (quanta.isEmpty())
        quanta = {1024, 2048};
    int status = 0;
    for (int quantum : quanta)
        status |= runQuantum(quantum, recordings, seconds);
    return status;
}
