#include "app/AppShell.h"
#include "app/Platform.h"
#include "app/TerminationSignals.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/Product.h"
#include "support/Settings.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;

int main(int argc, char **argv)
{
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

    Platform::install();
    AppState &appState = AppState::shared();
    ViewContext::shared().install(&appState, &RecordingTimer::shared(), &Settings::standard());

    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    AppShell shell(engine, appState, RecordingTimer::shared(), [] { QCoreApplication::quit(); });
    qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", &shell);
    TerminationSignals terminationSignals([&shell] { shell.requestQuit(); });

    shell.openWindow(QStringLiteral("main"));
    return app.exec();
}
