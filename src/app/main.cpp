#include "app/AppShell.h"
#include "app/CommandLine.h"
#include "app/DesktopMotion.h"
#include "app/Platform.h"
#include "app/RemoteControl.h"
#include "app/TerminationSignals.h"
#include "audio/Mpeg4Module.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/BackgroundJob.h"
#include "support/Product.h"
#include "support/Settings.h"
#include "ui/AppIconCache.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QApplication>
#include <QDBusConnection>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QThreadPool>
#include <QTimer>

#include <QtQml/QQmlExtensionPlugin>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;

namespace {
constexpr int kPoolDrainMilliseconds = 3000;
constexpr int kIconLookupDrainMilliseconds = 1000;
// Once the window is up and listed, the encoder's module is loaded, off the launch's path and
// before a first recording would wait for it.
constexpr int kModuleLoadDelayMilliseconds = 1000;
} // namespace

int main(int argc, char **argv)
{
    const QVariantMap launch = RemoteControl::launchPlatformData();
    // The tray item needs the widgets application object.
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvella"));
    QCoreApplication::setApplicationName(QString::fromLatin1(Product::kName));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELLA_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvella Record"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(Product::kBundleIdentifier));
    // Windows close; the shell decides when the application ends.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    UiSetup::installTranslations();
    UiSetup::chooseRenderer();
    const RecordingVerb verb = parseCommandLine(app);

    // One recorder per session: a later launch hands its command to the first and ends before
    // it touches the audio service. Without a session bus every launch runs on its own.
    RemoteControl control;
    const auto claim = control.claim(QDBusConnection::sessionBus(), verb, app.arguments(), launch);
    if (claim == RemoteControl::Claim::handedOver)
        return 0;

    // Qt's QML modules load on the engine's own thread while the audio service connects.
    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    QQmlComponent imports(&engine, QUrl(QStringLiteral("qrc:/Corvella/App/QtImports.qml")),
                          QQmlComponent::Asynchronous);

    Platform::install();
    AppState &appState = AppState::shared();
    ViewContext::shared().install(&appState, &RecordingTimer::shared(), &Settings::standard());
    DesktopMotion motion;
    ViewContext::shared().setReduceMotion(motion.reduceMotion());
    QObject::connect(&motion, &DesktopMotion::reduceMotionChanged, &motion,
                     [&motion] { ViewContext::shared().setReduceMotion(motion.reduceMotion()); });

    AppShell shell(engine, appState, RecordingTimer::shared(), [] { QCoreApplication::quit(); });
    qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", &shell);
    TerminationSignals terminationSignals([&shell] { shell.requestQuit(); });

    QObject::connect(
        &control, &RemoteControl::activateRequested, &shell,
        [&shell](const QString &token) { shell.openWindow(QStringLiteral("main"), token); });
    QObject::connect(&control, &RemoteControl::verbRequested, &shell, &AppShell::perform);

    // The first listing runs on the pool while the window is built, so that the sources are
    // there by the time it first draws. Following the lists from before it lets the window's
    // own request on first showing be served by it.
    appState.startSourceRefresh();
    appState.refreshSourcesNow();
    shell.openWindow(QStringLiteral("main"));
    // Runs beside a recording the verb may start: the file being written is locked.
    (void)appState.recoverUnfinishedRecordings();
    shell.perform(verb);
    QTimer::singleShot(kModuleLoadDelayMilliseconds, &app, [] { Mpeg4Module::loadInBackground(); });
    const int status = app.exec();
    // The application object's destructor waits for Qt's shared thread pool without limit; a
    // job stuck on a device or file that never answers must not keep the program alive. An icon
    // still being drawn would crash in the application's teardown: the program ends without it.
    if (!waitForBackgroundJobs(*QThreadPool::globalInstance(), kPoolDrainMilliseconds) ||
        !AppIconCache::waitForLookups(kIconLookupDrainMilliseconds))
        std::_Exit(status);
    return status;
}
