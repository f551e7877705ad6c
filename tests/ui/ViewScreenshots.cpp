// Photographs the welcome tour's steps, both settings tabs and the help window, with the
// offscreen platform (or a real display when one is given). A development tool built beside the
// tests and never installed.
//
//   corvella_view_screenshots <output folder>

#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/AudioProcessEnumerator.h"
#include "capture/SystemAudioTapProbe.h"
#include "engine/AudioLevelTracker.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/ScreenshotManifest.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/OnboardingModel.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// Makes the request for access fail each time, so the denied state can be photographed whatever
// the machine allows.
class RefusingProbe final : public SystemAudioTapProbe {
public:
    void probe() override { throw std::runtime_error("not permitted"); }
};

// Wraps the content in a visible window and returns it, or prints the QML errors and returns null.
// The caller owns the window.
QQuickWindow *show(QQmlEngine &engine, const QByteArray &content)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport Corvella.Ui\n"
                      "ApplicationWindow { id: window; visible: true\n" +
                          content + "\n}",
                      QUrl(QStringLiteral("qrc:/screenshots/Window.qml")));
    auto *window = qobject_cast<QQuickWindow *>(component.create());
    if (!window)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return window;
}

bool save(QQuickWindow *window, const QDir &folder, const QString &name)
{
    // Gives layout and transitions time to settle before the picture is taken.
    test::spinFor(700ms);
    const QImage image = window->grabWindow();
    // The text manifest is written only if the image was, and both must succeed.
    const bool saved =
        image.save(folder.filePath(name)) && test::writeTextManifest(window, folder.filePath(name));
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(folder.filePath(name)));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is read when the application object is built, so it is set before that. A value
    // already given is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Sends Qt's standard paths to test locations, away from the user's own files.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(QStringLiteral("."));
    // The style has to be chosen before any QML that uses Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    UiSetup::installTranslations();

    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    settings.setRecordingsFolderPath(QDir::homePath() + QStringLiteral("/Music/CorvellaRecord"));
    AudioLevelTracker tracker;
    RecordingTimer timer;
    AppState::Dependencies dependencies;
    // Empty lists and a ready permission keep the pictures independent of the apps, devices and
    // answers on this machine.
    dependencies.audioProcesses = [] { return std::vector<AudioProcessEnumerator::ProcessInfo>(); };
    dependencies.inputDevices = [] {
        return std::vector<AudioInputDeviceEnumerator::InputDevice>();
    };
    dependencies.microphonePermissionRequester = []() -> Task<bool> { co_return true; };
    dependencies.settings = &settings;
    dependencies.levelTracker = &tracker;
    dependencies.timer = &timer;
    AppState state(std::move(dependencies));
    // The context and the probe factory are in place before the first view is created.
    ViewContext::shared().install(&state, &timer, &settings);
    OnboardingModel::setDefaultProbeFactory([] { return std::make_shared<RefusingProbe>(); });

    // Declared after the state and settings, so the engine is destroyed before them.
    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    bool ok = true;

    QQuickWindow *tour = show(engine, "title: qsTr(\"Welcome to Corvella Record\")\n"
                                      "width: 520; height: 560\n"
                                      "OnboardingView { objectName: \"tour\" }");
    if (!tour)
        return 1;
    auto *tourView = tour->findChild<QQuickItem *>(QStringLiteral("tour"));
    auto *model = qvariant_cast<OnboardingModel *>(tourView->property("model"));
    for (int step = 0; step < OnboardingModel::kStepCount; ++step) {
        // With &= a failed picture does not stop the others but still makes the exit code 1. File
        // names count from 1, steps from 0.
        ok &= save(tour, folder, QStringLiteral("onboarding-step-%1.png").arg(step + 1));
        if (step == OnboardingModel::kPermissionStep) {
            model->allowAccess();
            // The refusal is waited for, so that the second picture of this step shows the denied
            // state.
            test::spinUntil(
                [model] { return model->permissionStatus() == QLatin1String("denied"); });
            ok &= save(tour, folder, QStringLiteral("onboarding-step-3-denied.png"));
        }
        model->goForward();
    }

    QQuickWindow *settingsWindow =
        show(engine, "title: qsTr(\"Settings\")\n"
                     "width: settingsView.implicitWidth; height: settingsView.implicitHeight\n"
                     "SettingsView { id: settingsView; objectName: \"settings\" }");
    if (!settingsWindow)
        return 1;
    ok &= save(settingsWindow, folder, QStringLiteral("settings-general.png"));
    // The second tab is photographed in the same window by switching its index.
    settingsWindow->findChild<QQuickItem *>(QStringLiteral("settings"))
        ->setProperty("currentIndex", 1);
    ok &= save(settingsWindow, folder, QStringLiteral("settings-about.png"));

    QQuickWindow *help = show(engine, "title: qsTr(\"Corvella Record Help\")\n"
                                      "width: 480; height: 520\nHelpView {}");
    if (!help)
        return 1;
    ok &= save(help, folder, QStringLiteral("help.png"));

    // The windows go first, while the engine and the context their views use still exist.
    delete tour;
    delete settingsWindow;
    delete help;
    ViewContext::shared().install(nullptr, nullptr, nullptr);
    // 0 means every picture was written, 1 that a window or a picture failed; a missing argument
    // has already returned 2.
    return ok ? 0 : 1;
}
