// Memory per recording: the program as it runs (the PipeWire backends, the shared state and the
// main window) in a private PipeWire session, recording one playing application again and
// again. Prints the resident set after the first recording and after every 50th, as measured
// and after returning the allocator's free pages to the system (malloc_trim), so that growth
// can be told from fragmentation.
//
//   memory_bench [RECORDINGS [SECONDS_EACH]]      (defaults: 200 recordings of 0.5 s)

#include "PrivateAudioSession.h"
#include "app/AppShell.h"
#include "app/Platform.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QApplication>
#include <QFile>
#include <QQmlEngine>
#include <QQuickStyle>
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
    std::printf("%4d recordings  RSS %7.1f MiB  after trim %7.1f MiB  (%+6.2f MiB since the "
                "first)\n",
                recordings, double(measured) / 1024.0, double(trimmed) / 1024.0,
                firstKiB < 0 ? 0.0 : double(trimmed - firstKiB) / 1024.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int recordings = argc > 1 ? std::atoi(argv[1]) : 200;
    const auto each = std::chrono::milliseconds(argc > 2 ? int(std::atof(argv[2]) * 1000) : 500);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    UiSetup::installTranslations();
    UiSetup::chooseRenderer();

    e2e::PrivateAudioSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "memory_bench: no private session: %s\n", qPrintable(error));
        return 1;
    }
    e2e::PlayerOptions options;
    options.applicationName = QStringLiteral("Bench Player");
    options.file = session.toneFile(440, 0.3, 2, 900);
    const auto player = session.play(options);

    Settings::standard().setHasCompletedOnboarding(true);
    Platform::install();
    AppState &state = AppState::shared();
    ViewContext::shared().install(&state, &RecordingTimer::shared(), &Settings::standard());
    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    AppShell shell(engine, state, RecordingTimer::shared(), [] {});
    qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", &shell);
    shell.openWindow(QStringLiteral("main"));

    const auto playerSource = [&]() -> QString {
        for (const RecordingSource &source : state.appSources()) {
            if (source.pid() == player->pid())
                return source.id;
        }
        return {};
    };
    if (!test::spinUntil([&] { return !playerSource().isEmpty(); }, 20s)) {
        std::fprintf(stderr, "memory_bench: the player was never listed\n");
        return 1;
    }
    state.toggleSourceWithID(playerSource());

    double firstKiB = -1;
    for (int i = 1; i <= recordings; ++i) {
        test::waitFor(state.startRecording());
        if (!state.isRecording()) {
            std::fprintf(stderr, "memory_bench: recording %d did not start: %s\n", i,
                         qPrintable(state.errorMessage().value_or(QString())));
            return 1;
        }
        test::spinFor(each);
        test::waitFor(state.stopRecording());
        if (const auto file = state.lastRecordingURL())
            QFile::remove(file->toLocalFile());
        test::spinFor(100ms);
        if (i == 1) {
            malloc_trim(0);
            firstKiB = residentKiB();
        }
        if (i == 1 || i % 50 == 0)
            report(i, firstKiB);
    }
    return 0;
}
