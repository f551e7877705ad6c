// CPU per recorded minute, live, in a private PipeWire session: the program recording two
// playing applications and the microphone with its window shown and hidden, side by side with
// two command-line peers recording the same three sources for the same time: one ffmpeg encoding
// the three live streams (each read by a pw-record into a pipe) as they come, and three pw-record
// files mixed by ffmpeg afterwards. M4A (AAC 256 kbit/s) and 16-bit WAV, in rounds that take
// turns, so that the load of the shared machine falls on all of them alike. Every file is checked
// before its figure counts: it must last the window and carry each source's tone in every second.
// An M4A's bit rate is printed too: the AAC encoder's cost follows what it is given to code, and
// a recording that came out larger cost it more, so the ratio is also given over the rounds
// whose two files' bit rates agree.
//
//   live_bench [SECONDS [ROUNDS [m4a|wav [ours]]]]   (default 30 s per run, 3 rounds, both)
//
// With a format, only that format is recorded; "ours" leaves the peers out (to look at where
// the program's own CPU goes: each run prints its threads and the frames drawn).

#include "AudioAnalysis.h"
#include "LiveBenchThreads.h"
#include "LoadAverage.h"
#include "ProgramInSession.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

using corvella::bench::loadAverage;

namespace {

// What the three sources play: two applications and the microphone's feed.
struct Tone {
    double frequency;
    double amplitude;
    int channels;
};
constexpr Tone kTones[] = {{330, 0.3, 2}, {440, 0.3, 2}, {550, 0.25, 1}};

struct Format {
    const char *raw;
    QStringList ffmpegCodec;
};
const Format kFormats[] = {{"m4a", {"-c:a", "aac", "-b:a", "256k"}},
                           {"wav", {"-c:a", "pcm_s16le"}}};

double processSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU of the children that have ended and been waited for.
double childrenSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Arguments for `sh -c`, each in single quotes.
QString shellWords(const QStringList &words)
{
    QStringList quoted;
    for (QString word : words)
        quoted.append("'" + word.replace("'", "'\\''") + "'");
    return quoted.join(' ');
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The recorded length in seconds when the file lasts the window and every second of it carries
// each source's tone; otherwise absent, with the reason on stdout. A peer whose input delivered
// less than the whole recording would otherwise look cheap.
std::optional<double> checkedLength(const QString &path, double window)
{
    const auto audio = e2e::decodeAudioFile(path);
    if (!audio || audio->frameCount() == 0) {
        std::printf("    refused: %s cannot be decoded\n", qPrintable(path));
        return std::nullopt;
    }
    const double length = audio->seconds();
    const size_t second = size_t(audio->sampleRate);
    double weakest[std::size(kTones)];
    std::fill(std::begin(weakest), std::end(weakest), 1.0);
    for (size_t start = 0; start + second <= audio->frameCount(); start += second) {
        for (size_t t = 0; t < std::size(kTones); ++t)
            weakest[t] =
                std::min(weakest[t], e2e::toneAmplitude(audio->channels[0], audio->sampleRate,
                                                        kTones[t].frequency, start, second));
    }
    std::printf("    %.2f s; weakest second: 330 Hz %.3f, 440 Hz %.3f, 550 Hz %.3f\n", length,
                weakest[0], weakest[1], weakest[2]);
    if (length < window * 0.97) {
        std::printf("    refused: the file lasts %.2f s of a %.0f s recording\n", length, window);
        return std::nullopt;
    }
    for (size_t t = 0; t < std::size(kTones); ++t) {
        if (weakest[t] < kTones[t].amplitude * 0.25) {
            std::printf("    refused: a second without the %.0f Hz source\n", kTones[t].frequency);
            return std::nullopt;
        }
    }
    return length;
}

// Figures of one kind of run, one per round; a refused run adds none.
struct Figures {
    std::map<int, double> perMinute;     // by round
    std::map<int, double> kbitPerSecond; // by round, M4A only
    std::vector<double> loads;
};

std::vector<double> valuesOf(const std::map<int, double> &byRound)
{
    std::vector<double> values;
    for (const auto &[round, value] : byRound)
        values.push_back(value);
    return values;
}

class LiveBench {
public:
    LiveBench(bench::ProgramInSession &program, QStringList targets, int seconds, QString only,
              bool withPeers)
        : m_program(program), m_targets(std::move(targets)), m_seconds(seconds),
          m_only(std::move(only)), m_withPeers(withPeers)
    {
    }

    Task<void> run(int rounds)
    {
        (void)co_await sleepFor(3s);
        const double before = processSeconds();
        const int idleSeconds = m_seconds / 3;
        (void)co_await sleepFor(std::chrono::seconds(idleSeconds));
        std::printf("ours, idle, window shown, sources playing: %.2f CPU-s per minute\n",
                    (processSeconds() - before) / double(idleSeconds) * 60);
        for (int round = 1; round <= rounds; ++round) {
            m_round = round;
            std::printf("round %d of %d\n", round, rounds);
            std::fflush(stdout);
            for (const Format &format : kFormats) {
                if (!m_only.isEmpty() && m_only != QLatin1String(format.raw))
                    continue;
                co_await ours(format, true);
                if (m_withPeers)
                    peerLive(format);
                co_await ours(format, false);
                if (m_withPeers)
                    peerRecordThenMix(format);
            }
        }
        summary(rounds);
    }

private:
    void record(const QString &name, const QString &path, double cpuSeconds, double load)
    {
        std::printf("  %-40s load %5.1f\n", qPrintable(name), load);
        const auto length = checkedLength(path, m_seconds);
        // The AAC encoder's cost follows the recording: one that came out larger took it longer.
        const double kbitPerSecond =
            length ? double(QFileInfo(path).size()) * 8 / *length / 1000 : 0;
        QFile::remove(path);
        if (!length)
            return;
        if (path.endsWith(QLatin1String(".m4a"))) {
            std::printf("    %.0f kbit/s\n", kbitPerSecond);
            m_figures[name].kbitPerSecond[m_round] = kbitPerSecond;
        }
        const double perMinute = cpuSeconds / *length * 60;
        std::printf("    %.2f CPU-s per recorded minute\n", perMinute);
        std::fflush(stdout);
        m_figures[name].perMinute[m_round] = perMinute;
        m_figures[name].loads.push_back(load);
    }

    Task<void> ours(const Format &format, bool shown)
    {
        AppState &state = *m_program.state;
        state.setRecordingFormatRaw(QString::fromLatin1(format.raw));
        if (shown)
            m_program.window()->show();
        else
            m_program.window()->hide();
        (void)co_await sleepFor(1s);
        const double before = processSeconds();
        const auto threadsBefore = bench::threadSeconds();
        const bench::FrameCounter frames(m_program.window());
        co_await state.startRecording();
        (void)co_await sleepFor(std::chrono::seconds(m_seconds));
        const auto threadsAfter = bench::threadSeconds();
        co_await state.stopRecording();
        const double cpu = processSeconds() - before;
        const QString path = state.lastRecordingURL().value_or(QUrl()).toLocalFile();
        record(QStringLiteral("ours, window %1, %2").arg(shown ? "shown" : "hidden", format.raw),
               path, cpu, loadAverage());
        bench::printThreads(threadsBefore, threadsAfter, m_seconds, frames);
    }

    // pw-record writes raw 16-bit stereo to its standard output ("-"), into a named pipe.
    QStringList capture(int source) const
    {
        return {"--target",   m_targets[source],
                "--rate",     "48000",
                "--channels", "2",
                "--format",   "s16",
                "-P",         "{ node.name = " + reader(source) + " }"};
    }

    static QString reader(int source) { return QStringLiteral("bench-reader-%1").arg(source); }

    // The window starts once every reader runs; the CPU of the tool that asks is left out.
    double waitForReaders()
    {
        const double before = childrenSeconds();
        for (int i = 0; i < m_targets.size(); ++i) {
            if (!m_program.session.waitForRunningNode(QStringLiteral("node.name"), reader(i)))
                std::printf("    %s never ran\n", qPrintable(reader(i)));
        }
        return childrenSeconds() - before;
    }

    QStringList mixAndEncode(const Format &format, const QString &output) const
    {
        return QStringList{"-filter_complex", "amix=inputs=3:normalize=0"} + format.ffmpegCodec +
               QStringList{output};
    }

    void peerLive(const Format &format)
    {
        e2e::PrivateAudioSession &session = m_program.session;
        const QString work = session.workDir();
        const QString output = work + "/peer-live." + format.raw;
        QStringList ffmpeg = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        std::vector<std::unique_ptr<e2e::TestProcess>> readers;
        const double before = childrenSeconds();
        for (int i = 0; i < m_targets.size(); ++i) {
            const QString pipe = work + QStringLiteral("/live-%1.pcm").arg(i);
            QFile::remove(pipe);
            mkfifo(pipe.toLocal8Bit().constData(), 0600);
            // Without probing, each input is opened as soon as its reader starts, so that the
            // readers, which each wait for their pipe to be opened, start close together.
            ffmpeg += {"-probesize", "32",    "-analyzeduration",
                       "0",          "-f",    "s16le",
                       "-ar",        "48000", "-ac",
                       "2",          "-i",    pipe};
        }
        auto encoder = session.startProcess("ffmpeg", ffmpeg + mixAndEncode(format, output));
        readers.reserve(size_t(m_targets.size()));
        for (int i = 0; i < m_targets.size(); ++i)
            readers.push_back(session.startProcess(
                "sh", {"-c", "exec pw-record " + shellWords(capture(i)) + " - > " + work +
                                 QStringLiteral("/live-%1.pcm").arg(i)}));
        const double asking = waitForReaders();
        pauseFor(std::chrono::seconds(m_seconds));
        for (auto &reader : readers)
            reader->stop();
        encoder->waitForExit(60s);
        const double cpu = childrenSeconds() - before - asking;
        record(QStringLiteral("ffmpeg live, %1").arg(format.raw), output, cpu, loadAverage());
    }

    void peerRecordThenMix(const Format &format)
    {
        e2e::PrivateAudioSession &session = m_program.session;
        const QString work = session.workDir();
        const QString output = work + "/peer-mixed." + format.raw;
        const double before = childrenSeconds();
        std::vector<std::unique_ptr<e2e::TestProcess>> recorders;
        QStringList mix = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        for (int i = 0; i < m_targets.size(); ++i) {
            const QString file = work + QStringLiteral("/peer-%1.wav").arg(i);
            recorders.push_back(session.startProcess("pw-record", capture(i) + QStringList{file}));
            mix += {"-i", file};
        }
        const double asking = waitForReaders();
        pauseFor(std::chrono::seconds(m_seconds));
        for (auto &recorder : recorders)
            recorder->stop();
        auto mixer = session.startProcess("ffmpeg", mix + mixAndEncode(format, output));
        mixer->waitForExit(120s);
        const double cpu = childrenSeconds() - before - asking;
        record(QStringLiteral("3 x pw-record, then ffmpeg mix, %1").arg(format.raw), output, cpu,
               loadAverage());
    }

    // The peers run while the program idles; its event loop keeps turning (and sleeping) as it
    // would.
    static void pauseFor(std::chrono::milliseconds duration)
    {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // Over the rounds where both counted; with `alike`, only those whose two M4A files have bit
    // rates within 3 % of each other, where the encoder had the same kind of work.
    double medianRatio(const QString &ours, const QString &peer, bool alike = false) const
    {
        const auto a = m_figures.find(ours), b = m_figures.find(peer);
        if (a == m_figures.end() || b == m_figures.end())
            return -1;
        std::vector<double> ratios;
        for (const auto &[round, value] : a->second.perMinute) {
            const auto other = b->second.perMinute.find(round);
            if (other == b->second.perMinute.end())
                continue;
            if (alike) {
                const auto rateA = a->second.kbitPerSecond.find(round);
                const auto rateB = b->second.kbitPerSecond.find(round);
                if (rateA == a->second.kbitPerSecond.end() ||
                    rateB == b->second.kbitPerSecond.end() ||
                    std::abs(rateA->second / rateB->second - 1) > 0.03)
                    continue;
            }
            ratios.push_back(value / other->second);
        }
        return median(ratios);
    }

    void summary(int rounds) const
    {
        std::printf("\nmedian of %d rounds, %d s each (CPU-s per recorded minute; 1-min load "
                    "average at the end of the run)\n",
                    rounds, m_seconds);
        for (const auto &[name, figures] : m_figures) {
            const std::vector<double> values = valuesOf(figures.perMinute);
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            std::printf("  %-40s %6.2f  (%.2f-%.2f, %zu counted, load %.0f)\n", qPrintable(name),
                        median(values), *low, *high, values.size(), median(figures.loads));
        }
        for (const Format &format : kFormats) {
            const QString peer = QStringLiteral("ffmpeg live, %1").arg(format.raw);
            std::printf(
                "  %s: ours / ffmpeg live: window shown %.2f (goal <= 1.0), hidden %.2f "
                "(goal <= 0.7)\n",
                format.raw,
                medianRatio(QStringLiteral("ours, window shown, %1").arg(format.raw), peer),
                medianRatio(QStringLiteral("ours, window hidden, %1").arg(format.raw), peer));
            if (QLatin1String(format.raw) == QLatin1String("m4a"))
                std::printf(
                    "  m4a, rounds whose two files' bit rates agree within 3 %%: window shown "
                    "%.2f, hidden %.2f\n",
                    medianRatio(QStringLiteral("ours, window shown, m4a"), peer, true),
                    medianRatio(QStringLiteral("ours, window hidden, m4a"), peer, true));
        }
        std::fflush(stdout);
    }

    bench::ProgramInSession &m_program;
    QStringList m_targets;
    int m_seconds;
    QString m_only;
    bool m_withPeers;
    std::map<QString, Figures> m_figures;
    int m_round = 0;
};

QString nodeSerial(const e2e::PrivateAudioSession &session, const QString &key,
                   const QString &value)
{
    const auto nodes = session.nodesWhere(key, value);
    if (nodes.empty())
        return {};
    return QString::number(
        nodes.front()["info"].toObject()["props"].toObject()["object.serial"].toInteger());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString only = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const bool withPeers = !(argc > 4 && QByteArray(argv[4]) == "ours");
    bench::ProgramInSession program;
    if (!program.startSession())
        return 1;
    e2e::PrivateAudioSession &session = program.session;
    const QStringList players = {QStringLiteral("Bench Player A"),
                                 QStringLiteral("Bench Player B")};
    std::vector<std::unique_ptr<e2e::TestProcess>> playing;
    const double playSeconds = 60.0 + rounds * 8.0 * (seconds + 15.0);
    for (int i = 0; i < players.size(); ++i) {
        e2e::PlayerOptions options;
        options.applicationName = players[i];
        options.file = session.toneFile(kTones[i].frequency, kTones[i].amplitude,
                                        kTones[i].channels, playSeconds);
        playing.push_back(session.play(options));
    }
    playing.push_back(session.feedMicrophone(session.toneFile(
        kTones[2].frequency, kTones[2].amplitude, kTones[2].channels, playSeconds)));

    program.startProgram();
    AppState &state = *program.state;
    QStringList targets;
    for (int i = 0; i < players.size(); ++i) {
        const auto source = program.waitForSourceOf(playing[size_t(i)]->pid());
        if (!source) {
            std::fprintf(stderr, "live_bench: %s was never listed\n", qPrintable(players[i]));
            return 1;
        }
        state.toggleSourceWithID(*source);
        targets.append(nodeSerial(session, QStringLiteral("application.name"), players[i]));
    }
    state.toggleSourceWithID(QStringLiteral("mic:") +
                             QString::fromLatin1(e2e::PrivateAudioSession::kMicrophoneName));
    targets.append(QString::fromLatin1(e2e::PrivateAudioSession::kMicrophoneName));
    const bool software =
        program.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    std::printf("renderer: %s; %d s per run, %d rounds; sources: %lld; %d cores\n",
                software ? "Qt Quick software adaptation" : "Qt Quick scene graph on OpenGL",
                seconds, rounds, qlonglong(state.selectedSources().size()),
                QThread::idealThreadCount());

    // Ours is measured in the application's event loop, which sleeps between events as the
    // program's does.
    LiveBench bench(program, targets, seconds, only, withPeers);
    (void)startTask([&]() -> Task<void> {
        co_await bench.run(rounds);
        QCoreApplication::quit();
    });
    return application.exec();
}
