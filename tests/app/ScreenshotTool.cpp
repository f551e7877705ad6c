// Photographs the main window idle, with sources armed and recording, and the tray panel, over
// a scripted desktop and a fake engine. A development tool: it is built beside the tests and
// never installed; the application itself has no such mode.
//
//   corvella_screenshots <output folder>

#include "app/AppShell.h"
#include "capture/AudioInputDeviceEnumerator.h"
#include "capture/AudioProcessEnumerator.h"
#include "capture/Workspace.h"
#include "engine/AudioLevelTracker.h"
#include "session/AppState.h"
#include "session/RecordingTimer.h"
#include "support/FakeRecordingEngine.h"
#include "support/ScreenshotManifest.h"
#include "support/Settings.h"
#include "support/TestUtil.h"
#include "ui/UiSetup.h"
#include "ui/ViewContext.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Corvella_UiPlugin)

using namespace corvella;
using namespace std::chrono_literals;

namespace {

// A desktop whose applications have simple coloured icons.
class PictureWorkspace : public Workspace {
public:
    // As on a GNOME desktop, whose file manager's menu name is "Files".
    std::optional<QString> fileManagerName() const override { return QStringLiteral("Files"); }
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    QImage applicationIcon(int32_t pid) const override
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
        painter.fillPath(path, QColor::fromHsv((pid * 67) % 360, 170, 230));
        painter.setPen(QPen(Qt::white, 6));
        painter.drawEllipse(QRectF(20, 20, 24, 24));
        return image;
    }
    bool openUrl(const QUrl &) override { return true; }
    bool revealFiles(const QList<QUrl> &) override { return true; }
    void activateThisApplication() override {}
    int32_t responsiblePID(int32_t) const override { return -1; }
    QByteArray processName(int32_t) const override { return {}; }
    int32_t currentProcessID() const override { return 1; }
};

AudioProcessEnumerator::ProcessInfo app(int32_t pid, QString bundleID, QString name, bool playing)
{
    AudioProcessEnumerator::ProcessInfo info;
    info.pid = pid;
    info.bundleID = std::move(bundleID);
    info.name = std::move(name);
    info.isPlayingAudio = playing;
    return info;
}

AudioInputDeviceEnumerator::InputDevice mic(uint32_t id, QString uid, QString name)
{
    AudioInputDeviceEnumerator::InputDevice device;
    device.deviceID = id;
    device.uid = std::move(uid);
    device.name = std::move(name);
    return device;
}

bool save(QQuickWindow *window, const QString &path)
{
    test::spinFor(400ms);
    const QImage image = window->grabWindow();
    const bool saved = !image.isNull() && image.save(path) && test::writeTextManifest(window, path);
    qInfo("%s %s", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

} // namespace

// An exception ends the tool with the runtime's message, which is what a failed run should say.
int main(int argc, char **argv) // NOLINT(bugprone-exception-escape)
{
    // A home of its own, so the pictures show the same folder wherever they are taken.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication application(argc, argv);
    if (argc < 2) {
        qWarning("usage: corvella_screenshots <output folder>");
        return 2;
    }
    const QString output = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(output);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Corvella Record"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    UiSetup::installTranslations();
    setDefaultWorkspace(std::make_shared<PictureWorkspace>());

    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.ini"));
    settings.setHasCompletedOnboarding(true);
    settings.setRecordingsFolderPath(home.filePath("Music/CorvellaRecord"));
    AudioLevelTracker &tracker = AudioLevelTracker::shared();
    RecordingTimer &timer = RecordingTimer::shared();

    AppState::Dependencies dependencies;
    dependencies.audioProcesses = [] {
        return std::vector{app(4101, "org.mozilla.firefox", "Firefox", true),
                           app(4230, "com.spotify.Client", "Spotify", true),
                           app(3977, "org.gnome.Rhythmbox3", "Rhythmbox", false),
                           app(5120, "us.zoom.Zoom", "Zoom", false)};
    };
    dependencies.inputDevices = [] {
        return std::vector{
            mic(31, "alsa_input.usb-Blue_Yeti", "Yeti USB Microphone"),
            mic(32, "alsa_input.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo")};
    };
    dependencies.microphonePermissionRequester = []() -> Task<bool> { co_return true; };
    dependencies.recordingEngineFactory = [](const RecordingEngineConfiguration &configuration) {
        return std::make_shared<test::FakeRecordingEngine>(configuration);
    };
    dependencies.workspace = defaultWorkspace();
    dependencies.settings = &settings;
    dependencies.levelTracker = &tracker;
    dependencies.timer = &timer;
    AppState state(std::move(dependencies));
    ViewContext::shared().install(&state, &timer, &settings);

    QQmlEngine engine;
    UiSetup::prepareEngine(engine);
    AppShell shell(engine, state, timer, [] {});
    qmlRegisterSingletonInstance("Corvella.App", 1, 0, "Shell", &shell);
    shell.openWindow(QStringLiteral("main"));
    QQuickWindow *window = shell.window(QStringLiteral("main"));
    if (!window)
        return 1;
    window->resize(640, 560);
    test::spinUntil([&] { return state.appSources().size() == 4; });

    bool ok = save(window, output + "/main-idle.png");

    state.toggleSourceWithID(QStringLiteral("app:org.mozilla.firefox"));
    state.toggleSourceWithID(QStringLiteral("mic:alsa_input.usb-Blue_Yeti"));
    state.setVolumeForID(0.8f, QStringLiteral("mic:alsa_input.usb-Blue_Yeti"));
    // The row reads the volume when it is shown; show it again with the new value.
    window->close();
    shell.openWindow(QStringLiteral("main"));
    window = shell.window(QStringLiteral("main"));
    window->resize(640, 560);
    test::spinUntil([&] { return state.appSources().size() == 4; });
    ok = save(window, output + "/main-selected.png") && ok;

    test::waitFor(state.startRecording());
    timer.start(QDateTime::currentDateTime().addSecs(-83));
    for (int i = 0; i < 12; ++i) {
        const float wobble = float(i % 3) * 0.03f;
        tracker.update({{QStringLiteral("master"), 0.66f + wobble},
                        {QStringLiteral("app:org.mozilla.firefox"), 0.52f + wobble},
                        {QStringLiteral("mic:alsa_input.usb-Blue_Yeti"), 0.31f + wobble}});
        test::spinFor(100ms);
    }
    tracker.update({{QStringLiteral("master"), 0.58f},
                    {QStringLiteral("app:org.mozilla.firefox"), 0.47f},
                    {QStringLiteral("mic:alsa_input.usb-Blue_Yeti"), 0.28f}});
    ok = save(window, output + "/main-recording.png") && ok;

    QQmlComponent panelComponent(&engine);
    panelComponent.setData("import QtQuick\nimport QtQuick.Controls\nimport Corvella.Ui\n"
                           "ApplicationWindow { width: 300; height: content.implicitHeight\n"
                           "  RecordingMenuBarView { id: content } }",
                           QUrl(QStringLiteral("qrc:/tool/Panel.qml")));
    std::unique_ptr<QQuickWindow> panel(qobject_cast<QQuickWindow *>(panelComponent.create()));
    if (panel) {
        panel->show();
        tracker.update({{QStringLiteral("master"), 0.6f}});
        ok = save(panel.get(), output + "/tray-panel.png") && ok;
    }

    test::waitFor(state.stopRecording());
    ok = save(window, output + "/main-saved.png") && ok;
    return ok ? 0 : 1;
}
