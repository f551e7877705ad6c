// Launch to sources listed: starts the program afresh again and again in one private PipeWire
// session in which an application plays, and times each launch from starting the process until
// the playing application is in the source list. Each launch is a new process (the QML engine,
// the registry connection and the desktop entries start cold; the file system's caches do not),
// so the program's own start is what is measured. Prints every launch with its phases and the
// processor time it took (all its threads, up to the listing), and the medians.
//
//   launch_bench [LAUNCHES]      (default 10)

#include "ProgramInSession.h"
#include "app/CommandLine.h"
#include "app/DesktopMotion.h"
#include "app/RemoteControl.h"
#include "app/TerminationSignals.h"
#include "support/BackgroundJob.h"
#include "ui/AppIconCache.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlComponent>
#include <QThreadPool>
#include <QTimer>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// The machine's monotonic clock, the same in every process.
double monotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

constexpr const char *kPlayerName = "Launch Player";

double seconds(const timeval &time)
{
    return double(time.tv_sec) + double(time.tv_usec) / 1e6;
}

// One launch: the program's start as main() makes it (keep the two alike), printing the time at
// each phase since main() began, and ending once the player (argv[2], its pid) is listed.
int launch(int argc, char **argv)
{
    const qint64 player = argc > 2 ? std::atoll(argv[2]) : 0;
    std::vector<std::pair<const char *, double>> phases;
    const auto mark = [&](const char *phase) { phases.emplace_back(phase, monotonicSeconds()); };
    mark("main");
    const QVariantMap launchData = RemoteControl::launchPlatformData();
    QApplication application(argc, argv);
    mark("application");
    bench::ProgramInSession::prepareApplication();
    RemoteControl control;
    if (control.claim(QDBusConnection::sessionBus(), RecordingVerb::none, {}, launchData) ==
        RemoteControl::Claim::handedOver)
        return 1;
    mark("bus");
    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    QQmlComponent imports(&engine, QUrl(QStringLiteral("qrc:/Corvella/App/QtImports.qml")),
                          QQmlComponent::Asynchronous);
    Settings::standard().setHasCompletedOnboarding(true);
    Platform::install();
    mark("audio-service");
    AppState &state = AppState::shared();
    ViewContext::shared().install(&state, &RecordingTimer::shared(), &Settings::standard());
    DesktopMotion motion;
    ViewContext::shared().setReduceMotion(motion.reduceMotion());
    AppShell shell(engine, state, RecordingTimer::shared(), [] {});
    qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", &shell);
    TerminationSignals terminationSignals([] {});
    state.startSourceRefresh();
    state.refreshSourcesNow();
    shell.openWindow(QStringLiteral("main"));
    mark("window");
    (void)state.recoverUnfinishedRecordings();
    QObject::connect(shell.window(QStringLiteral("main")), &QQuickWindow::frameSwapped,
                     &application, [&, first = true]() mutable {
                         if (std::exchange(first, false))
                             mark("first-frame");
                     });
    const auto listed = [&] {
        return std::any_of(state.appSources().begin(), state.appSources().end(),
                           [&](const RecordingSource &source) { return source.pid() == player; });
    };
    const auto finish = [&] {
        mark("listed");
        for (const auto &[phase, seconds] : phases)
            std::printf("%s %.3f\n", phase, seconds);
        // The processor time of all the launch's threads, which the load does not stretch.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("cpu %.3f\n", seconds(usage.ru_utime) + seconds(usage.ru_stime));
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };
    QObject::connect(&state, &AppState::appSourcesChanged, &application, [&] {
        if (listed())
            finish();
    });
    if (listed())
        finish();
    QTimer::singleShot(20s, &application, [] { QCoreApplication::exit(1); });
    const int status = application.exec();
    // As main() ends: an icon lookup of the listed player may still be drawing its icon.
    if (!waitForBackgroundJobs(*QThreadPool::globalInstance(), 3000) ||
        !AppIconCache::waitForLookups(1000))
        std::_Exit(status);
    return status;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--launch") == 0)
        return launch(argc, argv);

    QCoreApplication application(argc, argv);
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    e2e::PrivateAudioSession session;
    QString error;
    if (!session.start(&error)) {
        std::fprintf(stderr, "launch_bench: no private session: %s\n", qPrintable(error));
        return 1;
    }
    e2e::PlayerOptions options;
    options.applicationName = QString::fromLatin1(kPlayerName);
    options.file = session.toneFile(440, 0.3, 2, 60.0 + launches * 5.0);
    const auto player = session.play(options);

    std::vector<double> totals;
    std::vector<double> cpus;
    for (int i = 1; i <= launches; ++i) {
        QProcess program;
        program.setProcessEnvironment(session.environment());
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const double started = monotonicSeconds();
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--launch"), QString::number(player->pid())});
        if (!program.waitForFinished(30000) || program.exitCode() != 0) {
            std::fprintf(stderr, "launch_bench: launch %d never listed the player (exit %d): %s\n",
                         i, program.exitCode(), program.readAllStandardOutput().constData());
            return 1;
        }
        // The process's own end is not part of the launch: each phase is timed from starting it.
        QString phases;
        double listedAt = -1;
        double cpu = 0;
        for (const QByteArray &line : program.readAllStandardOutput().trimmed().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "cpu") {
                cpu = words.value(1).toDouble();
                continue;
            }
            const double at = words.value(1).toDouble() - started;
            phases +=
                QStringLiteral(" %1 %2").arg(QString::fromUtf8(words.value(0))).arg(at, 0, 'f', 3);
            if (words.value(0) == "listed")
                listedAt = at;
        }
        totals.push_back(listedAt);
        cpus.push_back(cpu);
        std::printf("launch %2d: listed after %.3f s, %.3f CPU-s;%s\n", i, listedAt, cpu,
                    qPrintable(phases));
        std::fflush(stdout);
    }
    std::printf("median launch to the player listed: %.3f s, %.3f CPU-s, over %d launches\n",
                median(totals), median(cpus), launches);
    return 0;
}
