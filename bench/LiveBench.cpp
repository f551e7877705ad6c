// CPU per recorded minute, live, in a private PipeWire session: the program recording two
// playing applications and the microphone with its window shown and hidden, side by side with
// two command-line peers recording the same three sources for the same time: one ffmpeg encoding
// the three live streams (each read by a pw-record into a pipe) as they come, and three pw-record
// files mixed by ffmpeg afterwards. M4A (AAC 256 kbit/s) and 16-bit WAV, in rounds that take
// turns, so that the load of the shared machine falls on all of them alike. Every file is checked
// before its figure counts: it must last the window and carry each source's tone in every second.
// The sources keep one phase relation whenever anyone records them (LiveBenchSources.h), so every
// M4A encodes the same material; each file's relation, where in the tones' period it began (the
// encoder's frames on the mix) and its bit rate are printed, and the ratios are given over the
// rounds whose two files agree in both, and over every round.
//
//   live_bench [--offsets B,C] [SECONDS [ROUNDS [m4a|wav [ours]]]]
//
// Defaults: 30 s per run, 3 rounds, both formats; --offsets moves the second and third sources'
// tones by that many frames (default 0,0), which sets the relation. With a format, only that
// format is recorded; "ours" leaves the peers out (to look at where the program's own CPU goes:
// each run prints its threads and the frames drawn).

#include "AudioAnalysis.h"
#include "LiveBenchSources.h"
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
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

using corvella::bench::loadAverage;

namespace {

using bench::kLiveTones;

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

// CPU of a running process so far (utime + stime in /proc/PID/stat); 0 when it is gone.
double runningProcessSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (name) state ..." with utime and stime the 12th and 13th fields after the name.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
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

// What a counted file holds: its length in seconds and the sources' phase relation in it.
struct CheckedFile {
    double length;
    std::optional<bench::ToneRelation> relation;
};

// Counted when the file lasts the window and every second of it carries each source's tone;
// otherwise absent, with the reason on stdout. A peer whose input delivered less than the whole
// recording would otherwise look cheap.
std::optional<CheckedFile> checkedFile(const QString &path, double window)
{
    const auto audio = e2e::decodeAudioFile(path);
    if (!audio || audio->frameCount() == 0) {
        std::printf("    refused: %s cannot be decoded\n", qPrintable(path));
        return std::nullopt;
    }
    const double length = audio->seconds();
    const size_t second = size_t(audio->sampleRate);
    double weakest[std::size(kLiveTones)];
    std::fill(std::begin(weakest), std::end(weakest), 1.0);
    for (size_t start = 0; start + second <= audio->frameCount(); start += second) {
        for (size_t t = 0; t < std::size(kLiveTones); ++t)
            weakest[t] =
                std::min(weakest[t], e2e::toneAmplitude(audio->channels[0], audio->sampleRate,
                                                        kLiveTones[t].frequency, start, second));
    }
    // Measured a second in, past any start.
    const auto relation = bench::measuredRelation(audio->channels[0], second);
    std::printf("    %.2f s; weakest second: %g Hz %.3f, %g Hz %.3f, %g Hz %.3f; relation "
                "%.0f/%.0f, begun %.0f frames into the period\n",
                length, kLiveTones[0].frequency, weakest[0], kLiveTones[1].frequency, weakest[1],
                kLiveTones[2].frequency, weakest[2], relation ? relation->first : -1,
                relation ? relation->second : -1, relation ? relation->start : -1);
    if (length < window * 0.97) {
        std::printf("    refused: the file lasts %.2f s of a %.0f s recording\n", length, window);
        return std::nullopt;
    }
    for (size_t t = 0; t < std::size(kLiveTones); ++t) {
        if (weakest[t] < kLiveTones[t].amplitude * 0.25) {
            std::printf("    refused: a second without the %g Hz source\n",
                        kLiveTones[t].frequency);
            return std::nullopt;
        }
    }
    return CheckedFile{length, relation};
}

// Figures of one kind of run, one per round; a refused run adds none.
struct Figures {
    std::map<int, double> perMinute; // by round
    std::map<int, bool> related;     // by round: the file has the sources' relation
    std::map<int, double> start;     // by round: where in the tones' period it began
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
              bool withPeers, bench::ToneRelation relation)
        : m_program(program), m_targets(std::move(targets)), m_seconds(seconds),
          m_only(std::move(only)), m_withPeers(withPeers), m_relation(relation)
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
        const auto file = checkedFile(path, m_seconds);
        const qint64 bytes = QFileInfo(path).size();
        QFile::remove(path);
        if (!file)
            return;
        // Within a few degrees: the tones' own levels and the codec move the measure a little.
        const bool related =
            file->relation && bench::relationDistance(*file->relation, m_relation) < 10;
        if (!related)
            std::printf("    not the sources' relation (%.0f/%.0f)\n", m_relation.first,
                        m_relation.second);
        if (path.endsWith(QLatin1String(".m4a")))
            std::printf("    %.0f kbit/s\n", double(bytes) * 8 / file->length / 1000);
        const double perMinute = cpuSeconds / file->length * 60;
        std::printf("    %.2f CPU-s per recorded minute\n", perMinute);
        std::fflush(stdout);
        m_figures[name].perMinute[m_round] = perMinute;
        m_figures[name].related[m_round] = related;
        m_figures[name].start[m_round] = file->relation ? file->relation->start : -1;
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
        double reading = 0; // the readers' share, to tell it from ffmpeg's own
        for (auto &reader : readers)
            reading += runningProcessSeconds(reader->pid());
        for (auto &reader : readers)
            reader->stop();
        encoder->waitForExit(60s);
        const double cpu = childrenSeconds() - before - asking;
        record(QStringLiteral("ffmpeg live, %1").arg(format.raw), output, cpu, loadAverage());
        std::printf("    of which the %lld pw-record: %.2f CPU-s per minute of the window\n",
                    qlonglong(readers.size()), reading / m_seconds * 60);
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

    // Over the rounds where both counted and, with `related`, both files have the sources'
    // relation and began at the same place in the tones' period (the encoder had the same
    // material on the same frames); the number of rounds in `count`.
    double medianRatio(const QString &ours, const QString &peer, bool related, size_t &count) const
    {
        count = 0;
        const auto a = m_figures.find(ours), b = m_figures.find(peer);
        if (a == m_figures.end() || b == m_figures.end())
            return -1;
        std::vector<double> ratios;
        for (const auto &[round, value] : a->second.perMinute) {
            const auto other = b->second.perMinute.find(round);
            if (other == b->second.perMinute.end())
                continue;
            if (related && !(a->second.related.at(round) && b->second.related.at(round) &&
                             samePlace(a->second.start.at(round), b->second.start.at(round))))
                continue;
            ratios.push_back(value / other->second);
        }
        count = ratios.size();
        return median(ratios);
    }

    // Within a frame, around the period.
    static bool samePlace(double a, double b)
    {
        const double d = std::fmod(std::abs(a - b), double(bench::kLivePeriod));
        return std::min(d, double(bench::kLivePeriod) - d) < 1.5;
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
            const QString shown = QStringLiteral("ours, window shown, %1").arg(format.raw);
            const QString hidden = QStringLiteral("ours, window hidden, %1").arg(format.raw);
            if (!m_figures.count(peer))
                continue;
            // Only the encoder's work follows the material; a WAV costs the same on any.
            const bool encoded = QLatin1String(format.raw) == QLatin1String("m4a");
            for (const bool related : {true, false}) {
                if (related && !encoded)
                    continue;
                size_t shownRounds = 0, hiddenRounds = 0;
                const double shownRatio = medianRatio(shown, peer, related, shownRounds);
                const double hiddenRatio = medianRatio(hidden, peer, related, hiddenRounds);
                std::printf("  %s: ours / ffmpeg live, %s: window shown %.2f (goal <= 1.0; %zu "
                            "rounds), hidden %.2f (goal <= 0.7; %zu rounds)\n",
                            format.raw, related ? "both files alike" : "every round", shownRatio,
                            shownRounds, hiddenRatio, hiddenRounds);
            }
        }
        std::fflush(stdout);
    }

    bench::ProgramInSession &m_program;
    QStringList m_targets;
    int m_seconds;
    QString m_only;
    bool m_withPeers;
    bench::ToneRelation m_relation;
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
    QStringList args = QCoreApplication::arguments().mid(1);
    int offsets[3] = {0, 0, 0};
    if (args.size() >= 2 && args[0] == QLatin1String("--offsets")) {
        const QStringList given = args[1].split(',');
        for (qsizetype i = 0; i < std::min<qsizetype>(2, given.size()); ++i)
            offsets[i + 1] = given[i].toInt();
        args = args.mid(2);
    }
    const int seconds = args.size() > 0 ? std::max(3, args[0].toInt()) : 30;
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 3;
    const QString only = args.size() > 2 ? args[2] : QString();
    const bool withPeers = !(args.size() > 3 && args[3] == QLatin1String("ours"));
    bench::ProgramInSession program;
    if (!program.startSession())
        return 1;
    e2e::PrivateAudioSession &session = program.session;
    const QStringList players = {QStringLiteral("Bench Player A"),
                                 QStringLiteral("Bench Player B")};
    const int runsPerRound = only.isEmpty() ? 8 : 4;
    const double playSeconds = 60.0 + rounds * runsPerRound * (seconds + 15.0);
    QStringList files;
    for (size_t i = 0; i < std::size(kLiveTones); ++i) {
        files.append(session.workDir() + QStringLiteral("/source-%1.wav").arg(i));
        if (!bench::writeLiveTone(files.back(), i, offsets[i], playSeconds)) {
            std::fprintf(stderr, "live_bench: ffmpeg could not make %s\n",
                         qPrintable(files.back()));
            return 1;
        }
    }
    std::vector<std::unique_ptr<e2e::TestProcess>> playing;
    for (int i = 0; i < players.size(); ++i) {
        e2e::PlayerOptions options;
        options.applicationName = players[i];
        options.file = files[i];
        playing.push_back(session.play(options));
    }
    playing.push_back(session.feedMicrophone(files[2]));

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
    const bench::ToneRelation relation = bench::expectedRelation(offsets);
    std::printf("renderer: %s; %d s per run, %d rounds; sources: %lld; %d cores; offsets %d, %d "
                "frames: relation %.0f/%.0f\n",
                software ? "Qt Quick software adaptation" : "Qt Quick scene graph on OpenGL",
                seconds, rounds, qlonglong(state.selectedSources().size()),
                QThread::idealThreadCount(), offsets[1], offsets[2], relation.first,
                relation.second);

    // Ours is measured in the application's event loop, which sleeps between events as the
    // program's does.
    LiveBench bench(program, targets, seconds, only, withPeers, relation);
    (void)startTask([&]() -> Task<void> {
        co_await bench.run(rounds);
        QCoreApplication::quit();
    });
    return application.exec();
}
