// CPU per recorded minute, live, in a private PipeWire session: the program recording two
// playing applications and the microphone to M4A with its window shown, then hidden, side by
// side with two command-line peers recording the same three sources for the same time: one
// ffmpeg encoding the three live streams (each read by a pw-record into a pipe) as they come,
// and three pw-record files mixed by ffmpeg afterwards.
//
//   live_bench [SECONDS]      (default 60 per run)

#include "ProgramInSession.h"

#include <QApplication>
#include <QDir>
#include <QtQml/QQmlExtensionPlugin>

#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

namespace {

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

void print(const char *what, double cpuSeconds, double recordedSeconds)
{
    std::printf("%-44s %6.2f CPU-s per recorded minute\n", what, cpuSeconds / recordedSeconds * 60);
    std::fflush(stdout);
}

QString nodeSerial(const e2e::PrivateAudioSession &session, const QString &key,
                   const QString &value)
{
    const auto nodes = session.nodesWhere(key, value);
    if (nodes.empty())
        return {};
    return QString::number(
        nodes.front()["info"].toObject()["props"].toObject()["object.serial"].toInteger());
}

Task<void> measure(bench::ProgramInSession &program, const QStringList &players, int seconds)
{
    AppState &state = *program.state;
    e2e::PrivateAudioSession &session = program.session;
    (void)co_await sleepFor(3s);
    double before = processSeconds();
    (void)co_await sleepFor(std::chrono::seconds(seconds / 3));
    print("ours, idle, window shown", processSeconds() - before, seconds / 3);

    for (const bool shown : {true, false}) {
        if (!shown)
            program.window()->hide();
        (void)co_await sleepFor(1s);
        before = processSeconds();
        co_await state.startRecording();
        (void)co_await sleepFor(std::chrono::seconds(seconds));
        co_await state.stopRecording();
        print(shown ? "ours, M4A, window shown" : "ours, M4A, window hidden",
              processSeconds() - before, seconds);
    }

    const QString work = session.workDir();
    QStringList targets;
    for (const QString &name : players)
        targets.append(nodeSerial(session, QStringLiteral("application.name"), name));
    targets.append(QString::fromLatin1(e2e::PrivateAudioSession::kMicrophoneName));
    const QStringList raw = {"--rate", "48000", "--channels", "2", "--format", "s16"};

    {
        QStringList ffmpeg = {"-hide_banner", "-loglevel", "error", "-y"};
        std::vector<std::unique_ptr<e2e::TestProcess>> readers;
        before = childrenSeconds();
        for (int i = 0; i < targets.size(); ++i) {
            const QString pipe = work + QStringLiteral("/live-%1.pcm").arg(i);
            QFile::remove(pipe);
            mkfifo(pipe.toLocal8Bit().constData(), 0600);
            ffmpeg += {"-f", "s16le", "-ar", "48000", "-ac", "2", "-i", pipe};
        }
        ffmpeg +=
            {"-filter_complex",      "amix=inputs=3:normalize=0", "-c:a", "aac", "-b:a", "256k",
             work + "/peer-live.m4a"};
        auto encoder = session.startProcess("ffmpeg", ffmpeg);
        for (int i = 0; i < targets.size(); ++i)
            readers.push_back(session.startProcess(
                "sh", {"-c", "exec pw-record --target " + targets[i] + " " + raw.join(' ') +
                                 " --raw - > " + work + QStringLiteral("/live-%1.pcm").arg(i)}));
        (void)co_await sleepFor(std::chrono::seconds(seconds));
        for (auto &reader : readers)
            reader->stop();
        encoder->waitForExit(30s);
        print("ffmpeg live (3 x pw-record into one ffmpeg)", childrenSeconds() - before, seconds);
    }
    {
        before = childrenSeconds();
        std::vector<std::unique_ptr<e2e::TestProcess>> recorders;
        QStringList mix = {"-hide_banner", "-loglevel", "error", "-y"};
        for (int i = 0; i < targets.size(); ++i) {
            const QString file = work + QStringLiteral("/peer-%1.wav").arg(i);
            recorders.push_back(session.startProcess(
                "pw-record", QStringList{"--target", targets[i]} + raw + QStringList{file}));
            mix += {"-i", file};
        }
        (void)co_await sleepFor(std::chrono::seconds(seconds));
        for (auto &recorder : recorders)
            recorder->stop();
        mix += {"-filter_complex",       "amix=inputs=3:normalize=0", "-c:a", "aac", "-b:a", "256k",
                work + "/peer-mixed.m4a"};
        auto mixer = session.startProcess("ffmpeg", mix);
        mixer->waitForExit(120s);
        print("3 x pw-record, then ffmpeg mix", childrenSeconds() - before, seconds);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    bench::ProgramInSession program;
    if (!program.startSession())
        return 1;
    e2e::PrivateAudioSession &session = program.session;
    const QStringList players = {QStringLiteral("Bench Player A"),
                                 QStringLiteral("Bench Player B")};
    std::vector<std::unique_ptr<e2e::TestProcess>> playing;
    for (int i = 0; i < players.size(); ++i) {
        e2e::PlayerOptions options;
        options.applicationName = players[i];
        options.file = session.toneFile(330 + 110 * i, 0.3, 2, 900);
        playing.push_back(session.play(options));
    }
    playing.push_back(session.feedMicrophone(session.toneFile(550, 0.25, 1, 900)));

    program.startProgram();
    AppState &state = *program.state;
    state.setRecordingFormatRaw(QStringLiteral("m4a"));
    for (int i = 0; i < players.size(); ++i) {
        const auto source = program.waitForSourceOf(playing[size_t(i)]->pid());
        if (!source) {
            std::fprintf(stderr, "live_bench: %s was never listed\n", qPrintable(players[i]));
            return 1;
        }
        state.toggleSourceWithID(*source);
    }
    state.toggleSourceWithID(QStringLiteral("mic:") +
                             QString::fromLatin1(e2e::PrivateAudioSession::kMicrophoneName));
    std::printf("renderer: %s; %d s per run; sources: %lld\n",
                UiSetup::lacksGpu() ? "software (no GPU)" : "default", seconds,
                qlonglong(state.selectedSources().size()));

    // Everything is measured in the application's event loop, which sleeps between events as
    // the program's does.
    (void)startTask([&]() -> Task<void> {
        co_await measure(program, players, seconds);
        QCoreApplication::quit();
    });
    return application.exec();
}
