// Memory per recording: the program as it runs (the PipeWire backends, the shared state and the
// main window) in a private PipeWire session, recording one playing application again and
// again. Prints the resident set after the first recording and after every 50th, as measured
// and after returning the allocator's free pages to the system (malloc_trim), so that growth
// can be told from fragmentation. Also prints how long the program's start takes until the
// playing application is listed.
//
//   memory_bench [RECORDINGS [SECONDS_EACH]]      (defaults: 200 recordings of 0.5 s)

#include "ProgramInSession.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QtQml/QQmlExtensionPlugin>

#include <malloc.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// VmRSS of this process in KiB.
double residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return -1;
}

void report(int recordings, double firstKiB)
{
    const double measured = residentKiB();
    malloc_trim(0);
    const double trimmed = residentKiB();
    const auto since = [firstKiB](double kib) {
        return firstKiB < 0 ? 0.0 : double(kib - firstKiB) / 1024.0;
    };
    std::printf("%4d recordings  RSS %7.1f MiB (%+6.2f since the first)  after trim %7.1f MiB "
                "(%+6.2f)\n",
                recordings, double(measured) / 1024.0, since(measured), double(trimmed) / 1024.0,
                since(trimmed));
    std::fflush(stdout);
}

Task<int> recordRepeatedly(AppState &state, int recordings, std::chrono::milliseconds each)
{
    double firstKiB = -1;
    for (int i = 1; i <= recordings; ++i) {
        co_await state.startRecording();
        if (!state.isRecording()) {
            std::fprintf(stderr, "memory_bench: recording %d did not start: %s\n", i,
                         qPrintable(state.errorMessage().value_or(QString())));
            co_return 1;
        }
        (void)co_await sleepFor(each);
        co_await state.stopRecording();
        if (const auto file = state.lastRecordingURL())
            QFile::remove(file->toLocalFile());
        (void)co_await sleepFor(100ms);
        if (i == 1) {
            malloc_trim(0);
            firstKiB = residentKiB();
        }
        if (i == 1 || i % 50 == 0)
            report(i, firstKiB);
    }
    co_return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int recordings = argc > 1 ? std::atoi(argv[1]) : 200;
    const auto each = std::chrono::milliseconds(argc > 2 ? int(std::atof(argv[2]) * 1000) : 500);
    bench::ProgramInSession program;
    if (!program.startSession())
        return 1;
    e2e::PlayerOptions options;
    options.applicationName = QStringLiteral("Bench Player");
    options.file = program.session.toneFile(440, 0.3, 2, 900);
    const auto player = program.session.play(options);
    QElapsedTimer launch;
    launch.start();
    program.startProgram();
    AppState &state = *program.state;
    const std::optional<QString> source = program.waitForSourceOf(player->pid(), 20s);
    if (!source) {
        std::fprintf(stderr, "memory_bench: the player was never listed\n");
        return 1;
    }
    std::printf("launch (hardware, state, main window) to the player listed: %.3f s\n",
                double(launch.nsecsElapsed()) / 1e9);
    state.toggleSourceWithID(*source);

    // The recordings run in the application's event loop, as they do in the program: objects
    // let go of with deleteLater() go only there.
    int exitCode = 0;
    (void)startTask([&]() -> Task<void> {
        exitCode = co_await recordRepeatedly(state, recordings, each);
        QCoreApplication::quit();
    });
    application.exec();
    return exitCode;
}
