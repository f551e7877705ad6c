#include "AudioAnalysis.h"
#include "AudioSessionTest.h"
#include "Eventually.h"
#include "PrivateAudioSession.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>

#include <thread>
#include <tuple>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <thread>

// The recorder as its user meets it: the real program on an X server (Xvfb) with a session bus
// and an accessibility bus, driven from outside by later launches and a screen-reader client.

using namespace corvella::e2e;
using namespace std::chrono_literals;

namespace {

constexpr double kTone = 440;
constexpr double kLevel = 0.3;
const QString kPlayer = QStringLiteral("Shell Tone Player");
// A player without a desktop entry is listed by its process name.
const QString kPlayerRow = QStringLiteral("Record pw-play");

struct ToolResult {
    int exitCode = -1;
    QString output;
};

class ShellEndToEndTest : public AudioSessionTest {
protected:
    void SetUp() override
    {
        AudioSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        startDisplay();
        ASSERT_TRUE(m_display && m_display->isRunning()) << "Xvfb did not start";
        m_recordings = m_session.workDir() + "/recordings";
        QDir().mkpath(m_recordings);
        QSettings settings(m_session.environment().value("XDG_CONFIG_HOME") +
                               "/Corvella/CorvellaRecord.conf",
                           QSettings::IniFormat);
        settings.setValue("recordingsFolderPath", m_recordings);
        settings.setValue("recordingFormat", "wav");
        settings.setValue("hasCompletedOnboarding", true);
    }

    // The recorder's programs end before the fixture looks for anything of theirs left behind.
    void releaseTestObjects() override
    {
        for (auto &process : m_launched)
            process->stop();
        m_launched.clear();
        if (m_trayHost)
            m_trayHost->stop();
        if (m_display)
            m_display->stop();
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_session.environment();
        environment.insert("DISPLAY", m_displayName);
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.remove("WAYLAND_DISPLAY");
        return environment;
    }

    // The X server picks a free display itself and names it once clients can connect; it
    // listens on the abstract socket only, which no other server can take over or remove. It
    // never resets: by default it starts over whenever its last client leaves, and every
    // screen-reader query (the accessibility library looks for its bus on the display) is such
    // a client, so it reset again and again while the recorder was starting, and a connection
    // that came during a reset was refused ("could not connect to display").
    void startDisplay()
    {
        const QString numberFile = m_session.workDir() + "/display";
        auto display = std::make_unique<TestProcess>(
            "/bin/sh",
            QStringList{"-c",
                        "exec Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp -nolisten unix "
                        "-noreset 3>\"$0\"",
                        numberFile},
            m_session.environment());
        const auto number = [&] {
            QFile file(numberFile);
            const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            return text.endsWith('\n') ? text.trimmed() : QByteArray();
        };
        if (display->started() &&
            eventually([&] { return !number().isEmpty() || !display->isRunning(); }, 30s) &&
            display->isRunning()) {
            m_displayName = ":" + QString::fromLatin1(number());
            m_display = std::move(display);
        }
    }

    bool displayAnswers() const { return run("xwininfo", {"-root"}).exitCode == 0; }

    TestProcess &launch(const QStringList &arguments = {},
                        const QProcessEnvironment &extra = QProcessEnvironment())
    {
        QProcessEnvironment env = environment();
        env.insert(extra);
        m_launched.push_back(std::make_unique<TestProcess>(CORVELLA_APP_BINARY, arguments, env));
        EXPECT_TRUE(m_launched.back()->started());
        return *m_launched.back();
    }

    ToolResult run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        ToolResult result;
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished(5000);
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        return result;
    }

    ToolResult screenReader(const QStringList &arguments) const
    {
        return run("/usr/bin/python3",
                   QStringList{CORVELLA_SHELL_TOOLS "/atspi_client.py"} + arguments);
    }

    // The window manager's close button.
    bool closeWindow(const QString &title) const
    {
        return run("/usr/bin/python3", {CORVELLA_SHELL_TOOLS "/close_window.py", title}).exitCode ==
               0;
    }

    // Types keys as a keyboard does into the window with that title, or ("-") into the one that
    // has the focus.
    bool typeKeys(const QString &title, const QStringList &keys) const
    {
        return run("/usr/bin/python3",
                   QStringList{CORVELLA_SHELL_TOOLS "/type_keys.py", title} + keys)
                   .exitCode == 0;
    }

    bool hasWindow(const QString &name) const { return rolesNamed("frame").contains(name); }

    // A desktop panel that shows tray items, started before the recorder.
    TestProcess &startTrayHost()
    {
        m_trayHostLog = m_session.workDir() + "/tray-host.log";
        m_trayHost = std::make_unique<TestProcess>(
            "/usr/bin/python3",
            QStringList{CORVELLA_SHELL_TOOLS "/status_notifier_host.py", m_trayHostLog},
            environment());
        EXPECT_TRUE(eventually([&] { return trayHostLog().contains("ready"); }, 30s));
        return *m_trayHost;
    }

    QString trayHostLog() const
    {
        QFile file(m_trayHostLog);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The host's lines of one kind, each split at its tabs: the items' properties as the host
    // read them ("item"), or the labels they announced ("label").
    QList<QStringList> trayHostLines(const QString &kind) const
    {
        QList<QStringList> lines;
        for (const QString &line : trayHostLog().split('\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split('\t');
            if (fields.size() < 4)
                continue;
            if ((kind == "label") == (fields[0] == "label"))
                lines << fields;
        }
        return lines;
    }

    // Calls a method of the recorder's tray item as the desktop's panel does.
    ToolResult callTrayItem(const QString &interface, const QString &method,
                            const QStringList &arguments) const
    {
        const QList<QStringList> items = trayHostLines("item");
        if (items.isEmpty())
            return {};
        const QString item = items.last()[0];
        const qsizetype slash = item.indexOf('/');
        const QString path = interface.startsWith("com.canonical") ? "/MenuBar" : item.mid(slash);
        return run("gdbus",
                   QStringList{"call", "--session", "--dest", item.left(slash), "--object-path",
                               path, "--method", interface + "." + method} +
                       arguments);
    }

    // Selects the playing application and starts recording it as a screen reader would.
    void startRecordingThePlayer()
    {
        ASSERT_TRUE(press(kPlayerRow)) << diagnosis();
        ASSERT_TRUE(eventually([&] { return hasState(kPlayerRow, "checked"); }, 30s));
        ASSERT_TRUE(press("Start recording")) << diagnosis();
        ASSERT_TRUE(isShown("Stop recording")) << diagnosis();
    }

    bool isShown(const QString &name) const
    {
        return eventually([&] { return screenReader({"states", name}).exitCode == 0; }, 60s);
    }

    // Presses the object of that accessible name as a screen reader would, once it exists.
    bool press(const QString &name) const
    {
        return eventually([&] { return screenReader({"press", name}).exitCode == 0; }, 60s);
    }

    bool hasState(const QString &name, const QString &state) const
    {
        return screenReader({"states", name}).output.split(' ').contains(state);
    }

    QStringList rolesNamed(const QString &role) const
    {
        return screenReader({"role", role}).output.split('\n', Qt::SkipEmptyParts);
    }

    QString accessibleTree() const { return screenReader({"dump"}).output; }

    // What a failure needs to be understood: the accessible tree, the windows, and whether each
    // launched program still runs and what it printed.
    std::string diagnosis() const
    {
        QString text = "accessible tree:\n" + accessibleTree() + "\nwindows on " + m_displayName +
                       ": " + stackedWindows().join(", ") + "\n";
        if (m_display)
            text += QString("X server %1, %2:\n%3\n")
                        .arg(m_display->isRunning() ? "running" : "ended")
                        .arg(displayAnswers() ? "answers" : "does not answer")
                        .arg(QString::fromUtf8(m_display->readAllOutput()));
        for (const auto &process : m_launched)
            text += QString("program %1 %2:\n%3\n")
                        .arg(process->pid())
                        .arg(process->isRunning() ? "running" : "ended")
                        .arg(QString::fromUtf8(process->readAllOutput()));
        return text.toStdString();
    }

    bool ownsBusName() const
    {
        const auto result =
            run("gdbus", {"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                          "app.corvella.CorvellaRecord"});
        return result.output.contains("true");
    }

    // The top-level windows of the display, topmost first, by title; not the 1×1 helper windows
    // toolkits keep.
    QStringList stackedWindows() const
    {
        QStringList titles;
        const auto result = run("xwininfo", {"-root", "-children"});
        for (const QString &line : result.output.split('\n')) {
            if (line.contains(" 1x1+"))
                continue;
            const qsizetype open = line.indexOf('"');
            const qsizetype close = line.indexOf('"', open + 1);
            if (open >= 0 && close > open)
                titles << line.mid(open + 1, close - open - 1);
        }
        return titles;
    }

    // A property of the top-level window with that title as xprop prints it, or nothing.
    QString windowProperty(const QString &title, const QString &property) const
    {
        const auto result = run("xwininfo", {"-root", "-children"});
        for (const QString &line : result.output.split('\n')) {
            if (!line.contains('"' + title + '"') || line.contains(" 1x1+"))
                continue;
            const QString id = line.trimmed().section(' ', 0, 0);
            return run("xprop", {"-id", id, property}).output;
        }
        return {};
    }

    void playTone()
    {
        m_players.push_back(m_session.play(
            {.applicationName = kPlayer, .file = m_session.toneFile(kTone, kLevel, 2, 120)}));
        ASSERT_TRUE(m_players.back()->started());
    }

    QStringList recordings() const
    {
        return QDir(m_recordings).entryList({"*.wav"}, QDir::Files, QDir::Name);
    }

    std::unique_ptr<TestProcess> m_display;
    std::unique_ptr<TestProcess> m_trayHost;
    QString m_trayHostLog;
    QString m_displayName;
    QString m_recordings;
    std::vector<std::unique_ptr<TestProcess>> m_launched;
};

TEST_F(ShellEndToEndTest, ASecondLaunchRaisesTheFirstAndEnds)
{
    TestProcess &first = launch();
    ASSERT_TRUE(eventually([&] { return stackedWindows().contains("Corvella Record"); }, 60s));
    ASSERT_TRUE(eventually([&] { return ownsBusName(); }, 30s));
    // Another client's window covers the recorder's once that one is up: on a loaded machine
    // the recorder's window, mapped early, may still be raised as it finishes showing.
    ASSERT_TRUE(isShown("Start recording")) << diagnosis();
    auto cover = std::make_unique<TestProcess>("xev", QStringList{"-name", "covering-window"},
                                               environment());
    ASSERT_TRUE(eventually([&] { return stackedWindows().value(0) == "covering-window"; }, 30s))
        << stackedWindows().join(", ").toStdString();

    // The second launch comes with the startup id the desktop gave it; the first one's window
    // takes it, which is what lets a window manager that prevents focus stealing raise it.
    QProcessEnvironment startup;
    startup.insert("DESKTOP_STARTUP_ID", "corvella-test-launch_TIME0");
    TestProcess &second = launch({}, startup);
    ASSERT_TRUE(second.waitForExit(30s));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(eventually([&] { return stackedWindows().value(0) == "Corvella Record"; }, 30s))
        << stackedWindows().join(", ").toStdString();
    EXPECT_TRUE(eventually(
        [&] {
            return windowProperty("Corvella Record", "_NET_STARTUP_ID")
                .contains("\"corvella-test-launch_TIME0\"");
        },
        30s))
        << windowProperty("Corvella Record", "_NET_STARTUP_ID").toStdString();
    EXPECT_TRUE(first.isRunning());
    cover->stop();
}

TEST_F(ShellEndToEndTest, TheRecordingOptionsRecordAPlayingApplication)
{
    playTone();
    // Started by its first recording command: nothing is selected yet, so it only shows itself.
    TestProcess &app = launch({"--start-recording"});
    ASSERT_TRUE(press(kPlayerRow)) << diagnosis();
    ASSERT_TRUE(eventually([&] { return hasState(kPlayerRow, "checked"); }, 30s));

    TestProcess &start = launch({"--start-recording"});
    ASSERT_TRUE(start.waitForExit(30s));
    ASSERT_TRUE(isShown("Stop recording")) << diagnosis();
    std::this_thread::sleep_for(3s);
    TestProcess &toggle = launch({"--toggle-recording"});
    ASSERT_TRUE(toggle.waitForExit(30s));
    ASSERT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s));
    ASSERT_TRUE(isShown("Start recording"));

    // A stop without a recording changes nothing; a second start and stop makes a second file.
    TestProcess &idleStop = launch({"--stop-recording"});
    ASSERT_TRUE(idleStop.waitForExit(30s));
    TestProcess &toggleOn = launch({"--toggle-recording"});
    ASSERT_TRUE(toggleOn.waitForExit(30s));
    ASSERT_TRUE(isShown("Stop recording"));
    std::this_thread::sleep_for(2s);
    TestProcess &stop = launch({"--stop-recording"});
    ASSERT_TRUE(stop.waitForExit(30s));
    ASSERT_TRUE(eventually([&] { return recordings().size() == 2; }, 60s));
    EXPECT_TRUE(app.isRunning());

    const QStringList files = recordings();
    for (const QString &name : files) {
        // The file is complete once the recorder says so; the writer may still close it.
        std::optional<DecodedAudio> audio;
        ASSERT_TRUE(eventually(
            [&] {
                audio = decodeAudioFile(m_recordings + "/" + name);
                return audio && audio->seconds() >= 1.5;
            },
            30s))
            << name.toStdString();
        EXPECT_NEAR(toneAmplitude(audio->channels[0], audio->sampleRate, kTone,
                                  size_t(0.5 * audio->sampleRate)),
                    kLevel, 0.05)
            << name.toStdString();
    }
}

TEST_F(ShellEndToEndTest, AScreenReaderStartsAndStopsARecordingWithThePressAction)
{
    playTone();
    launch();
    startRecordingThePlayer();
    // What changed is said where screen readers listen: the status bar, then an alert.
    EXPECT_TRUE(eventually([&] { return rolesNamed("status bar").contains("Recording"); }, 30s))
        << diagnosis();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(press("Stop recording"));
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s));
    EXPECT_TRUE(eventually(
        [&] { return rolesNamed("alert").join('\n').contains("Recording saved to"); }, 30s))
        << diagnosis();
}

// A screen reader says a slider's value as a share of its range and steps it by its step; the
// volume it sets is the one recorded.
TEST_F(ShellEndToEndTest, AScreenReaderReadsAFadersRangeAndItsStepsSetTheRecordedVolume)
{
    const QString fader = kPlayerRow.mid(QStringLiteral("Record ").size()) + " volume";
    const auto range = [&] {
        QList<double> numbers;
        for (const QString &field : screenReader({"value", fader}).output.split(' '))
            numbers << field.toDouble();
        return numbers;
    };
    playTone();
    launch();
    ASSERT_TRUE(press(kPlayerRow)) << diagnosis();
    ASSERT_TRUE(isShown(fader)) << diagnosis();
    const QList<double> unity = range();
    ASSERT_EQ(unity.size(), 4) << screenReader({"value", fader}).output.toStdString();
    EXPECT_DOUBLE_EQ(unity[0], 0);
    EXPECT_NEAR(unity[1], 1.0, 1e-6);
    EXPECT_NEAR(unity[2], 1.5, 1e-6);
    EXPECT_NEAR(unity[3], 0.1, 1e-6);

    for (int step = 0; step < 5; ++step)
        ASSERT_TRUE(screenReader({"press", fader, "Decrease"}).exitCode == 0) << diagnosis();
    EXPECT_TRUE(eventually([&] { return std::abs(range().value(1) - 0.5) < 1e-3; }, 30s))
        << screenReader({"value", fader}).output.toStdString();
    EXPECT_EQ(screenReader({"text", fader}).output, "50%");

    ASSERT_TRUE(press("Start recording")) << diagnosis();
    ASSERT_TRUE(isShown("Stop recording")) << diagnosis();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(press("Stop recording"));
    ASSERT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s));
    std::optional<DecodedAudio> audio;
    ASSERT_TRUE(eventually(
        [&] {
            audio = decodeAudioFile(m_recordings + "/" + recordings().value(0));
            return audio && audio->seconds() >= 1.5;
        },
        30s));
    EXPECT_NEAR(toneAmplitude(audio->channels[0], audio->sampleRate, kTone,
                              size_t(0.5 * audio->sampleRate)),
                0.5 * kLevel, 0.02);
}

TEST_F(ShellEndToEndTest, TheKeyboardAloneRecordsAndOpensAndClosesTheAuxiliaryWindows)
{
    playTone();
    launch();
    ASSERT_TRUE(press(kPlayerRow)) << diagnosis();
    ASSERT_TRUE(eventually([&] { return hasState(kPlayerRow, "checked"); }, 30s));

    ASSERT_TRUE(typeKeys("Corvella Record", {"ctrl+r"}));
    ASSERT_TRUE(isShown("Stop recording")) << diagnosis();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(typeKeys("Corvella Record", {"ctrl+r"}));
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s)) << diagnosis();

    // Without a window manager only the windows' own keys close them.
    struct Window {
        const char *opener;
        QString title;
        const char *closer;
    };
    for (const Window &window : {Window{"ctrl+comma", "Settings", "Escape"},
                                 Window{"ctrl+shift+question", "Corvella Record Help", "ctrl+w"}}) {
        ASSERT_TRUE(typeKeys("Corvella Record", {window.opener}));
        ASSERT_TRUE(eventually([&] { return hasWindow(window.title); }, 30s))
            << window.title.toStdString() << diagnosis();
        ASSERT_TRUE(typeKeys("-", {window.closer}));
        EXPECT_TRUE(eventually([&] { return !hasWindow(window.title); }, 30s))
            << window.closer << " left " << window.title.toStdString() << " open\n"
            << diagnosis();
    }
}

// The menus open from the keyboard by their mnemonics, and a screen reader hears their titles
// and items as words, not with the marks that name those keys ("&File").
TEST_F(ShellEndToEndTest, TheMenusOpenByTheirMnemonicsAndAreHeardWithoutTheirMarks)
{
    launch();
    ASSERT_TRUE(isShown("Start recording")) << diagnosis();
    EXPECT_TRUE(
        eventually([&] { return rolesNamed("menu bar").join(',').contains("File,Help"); }, 30s))
        << diagnosis();
    EXPECT_FALSE(rolesNamed("menu bar").join(',').contains('&')) << diagnosis();

    ASSERT_TRUE(typeKeys("Corvella Record", {"alt+f"}));
    ASSERT_TRUE(eventually([&] { return rolesNamed("menu item").contains("Quit"); }, 30s))
        << diagnosis();
    const QStringList items = rolesNamed("menu item");
    EXPECT_TRUE(items.contains("Start Recording")) << items.join(", ").toStdString();
    EXPECT_FALSE(items.join(',').contains('&')) << items.join(", ").toStdString();
    ASSERT_TRUE(typeKeys("-", {"Escape", "alt+h"}));
    EXPECT_TRUE(
        eventually([&] { return rolesNamed("menu item").contains("Corvella Record Help"); }, 30s))
        << diagnosis();
}

// The guide is taller than its window and holds nothing that takes the focus: its keys must
// scroll it, or a keyboard never reaches its last answer.
TEST_F(ShellEndToEndTest, TheKeyboardScrollsTheHelpToItsLastAnswerAndBack)
{
    const QString first = "How to record";
    const QString last = "Nothing is recorded / permission problems";
    const auto shown = [&](const QString &name) {
        return screenReader({"states", name}).exitCode == 0;
    };
    launch();
    ASSERT_TRUE(isShown("Start recording")) << diagnosis();
    ASSERT_TRUE(typeKeys("Corvella Record", {"ctrl+shift+question"}));
    ASSERT_TRUE(eventually([&] { return hasWindow("Corvella Record Help"); }, 30s)) << diagnosis();
    ASSERT_TRUE(eventually([&] { return shown(first); }, 30s)) << diagnosis();
    ASSERT_FALSE(shown(last)) << "the window shows the whole guide; nothing to scroll";

    ASSERT_TRUE(typeKeys("-", {"Next", "Next"}));
    EXPECT_TRUE(eventually([&] { return shown(last); }, 30s)) << diagnosis();
    ASSERT_TRUE(typeKeys("-", {"Home"}));
    EXPECT_TRUE(eventually([&] { return shown(first) && !shown(last); }, 30s)) << diagnosis();
    ASSERT_TRUE(typeKeys("-", {"Down"}));
    ASSERT_TRUE(typeKeys("-", {"End"}));
    EXPECT_TRUE(eventually([&] { return shown(last); }, 30s)) << diagnosis();
}

namespace {

// Keys that type `text` on a US keyboard, as type_keys.py names them.
QStringList keysTyping(const QString &text)
{
    static const QHash<QChar, QString> named{
        {'/', "slash"}, {'-', "minus"}, {'_', "shift+minus"}, {'.', "period"}, {' ', "space"}};
    QStringList keys;
    for (const QChar c : text) {
        if (named.contains(c))
            keys << named.value(c);
        else if (c.isUpper())
            keys << "shift+" + QString(c.toLower());
        else
            keys << QString(c);
    }
    return keys;
}

} // namespace

// Without a desktop that offers its own folder chooser (no GNOME or KDE dialogs here), the
// toolkit's own one must come up, and the folder picked in it is where the next recording goes.
TEST_F(ShellEndToEndTest, TheFolderChooserOfSettingsSetsWhereTheNextRecordingGoes)
{
    // That chooser opens the folder typed into it and picks the folder highlighted there, the
    // first: the only one here.
    const QString parent = m_session.workDir() + "/pick";
    const QString chosen = parent + "/chosen folder";
    ASSERT_TRUE(QDir().mkpath(chosen));
    playTone();
    launch();
    ASSERT_TRUE(isShown("Start recording")) << diagnosis();
    ASSERT_TRUE(typeKeys("Corvella Record", {"ctrl+comma"}));
    ASSERT_TRUE(eventually([&] { return hasWindow("Settings"); }, 30s)) << diagnosis();
    ASSERT_TRUE(press("Choose…")) << diagnosis();
    ASSERT_TRUE(isShown("Cancel")) << "no folder chooser came up\n" << diagnosis();

    ASSERT_TRUE(
        typeKeys("Settings", QStringList{"ctrl+l"} + keysTyping(parent) + QStringList{"Return"}));
    ASSERT_TRUE(eventually([&] { return rolesNamed("push button").contains("pick"); }, 30s))
        << "the chooser did not open " << parent.toStdString() << "\n"
        << diagnosis();
    // Its buttons take no screen reader's press: the keyboard's Tab and Space do.
    const auto tabTo = [&](const QString &name) {
        for (int tabs = 0; tabs < 20; ++tabs) {
            if (hasState(name, "focused"))
                return true;
            typeKeys("-", {"Tab"});
        }
        return false;
    };
    ASSERT_TRUE(tabTo("Open")) << diagnosis();
    ASSERT_TRUE(typeKeys("-", {"space"}));
    // The row shows the folder's path as its parts: "tmp ▸ … ▸ chosen folder".
    EXPECT_TRUE(eventually(
        [&] { return rolesNamed("label").join('\n').contains("▸ pick ▸ chosen folder"); }, 30s))
        << diagnosis();

    startRecordingThePlayer();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(press("Stop recording"));
    EXPECT_TRUE(
        eventually([&] { return QDir(chosen).entryList({"*.wav"}, QDir::Files).size() == 1; }, 60s))
        << diagnosis();
    EXPECT_TRUE(recordings().isEmpty());
}

TEST_F(ShellEndToEndTest, WithoutATrayClosingTheWindowWhileRecordingKeepsTheWindow)
{
    playTone();
    TestProcess &app = launch();
    startRecordingThePlayer();

    ASSERT_TRUE(closeWindow("Corvella Record"));
    // It says why the window did not close.
    EXPECT_TRUE(eventually(
        [&] { return rolesNamed("alert").join('\n').contains("The window was minimised"); }, 30s))
        << diagnosis();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(app.isRunning());
    EXPECT_TRUE(isShown("Stop recording")) << "the window is the only way to stop";
    ASSERT_TRUE(press("Stop recording"));
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s));
    EXPECT_TRUE(eventually(
        [&] { return !rolesNamed("alert").join('\n').contains("The window was minimised"); }, 30s))
        << "the recording it spoke of has ended";
    EXPECT_TRUE(app.isRunning()) << "its window is still open";
}

TEST_F(ShellEndToEndTest, TheTrayItemShowsTheTimeAsItsLabelOpensTheWindowAndStops)
{
    startTrayHost();
    playTone();
    TestProcess &app = launch();
    startRecordingThePlayer();

    // The label counts the seconds, announced by its signal as each second passes.
    const QRegularExpression clock("^\\d\\d:\\d\\d$");
    QStringList labels;
    ASSERT_TRUE(eventually(
        [&] {
            labels.clear();
            for (const QStringList &line : trayHostLines("label"))
                labels << line[2];
            return labels.size() >= 4;
        },
        30s))
        << trayHostLog().toStdString();
    for (qsizetype i = 0; i < labels.size(); ++i) {
        EXPECT_TRUE(clock.match(labels[i]).hasMatch()) << labels[i].toStdString();
        if (i > 0)
            EXPECT_GT(labels[i], labels[i - 1]) << labels.join(' ').toStdString();
    }
    EXPECT_EQ(labels.first(), "00:00") << labels.join(' ').toStdString();
    // The title and the tooltip carry the time too (read one after the other, the host may see
    // a second pass between them), and the guide is as wide as the label.
    const QString prefix = "Corvella Record, recording, ";
    ASSERT_TRUE(eventually(
        [&] {
            const QList<QStringList> items = trayHostLines("item");
            const QStringList item = items.isEmpty() ? QStringList() : items.last();
            return item.size() == 5 && item[1].startsWith(prefix) &&
                   clock.match(item[1].mid(prefix.size())).hasMatch() && item[2] == item[1] &&
                   clock.match(item[3]).hasMatch() && item[4] == "00:00";
        },
        30s))
        << trayHostLog().toStdString();

    // Activating the item brings the closed window back.
    ASSERT_TRUE(closeWindow("Corvella Record"));
    ASSERT_TRUE(eventually([&] { return !stackedWindows().contains("Corvella Record"); }, 30s))
        << diagnosis();
    EXPECT_EQ(callTrayItem("org.kde.StatusNotifierItem", "Activate", {"0", "0"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return stackedWindows().contains("Corvella Record"); }, 30s))
        << diagnosis();

    // Its menu offers the window and the stop; the stop saves the file.
    const ToolResult layout = callTrayItem("com.canonical.dbusmenu", "GetLayout", {"0", "1", "[]"});
    EXPECT_TRUE(layout.output.contains("'Open Corvella Record'")) << layout.output.toStdString();
    ASSERT_TRUE(layout.output.contains("(2, {'enabled': <true>, 'label': <'Stop'>"))
        << layout.output.toStdString();
    EXPECT_EQ(
        callTrayItem("com.canonical.dbusmenu", "Event", {"2", "clicked", "<0>", "0"}).exitCode, 0);
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s)) << diagnosis();
    EXPECT_TRUE(isShown("Start recording")) << diagnosis();
    EXPECT_TRUE(app.isRunning()) << "its window is open";
}

// The tray's panel by keys alone: Escape puts it away and the recording goes on; opened again,
// Return stops the recording.
TEST_F(ShellEndToEndTest, TheTrayPanelClosesOnEscapeAndStopsOnReturn)
{
    startTrayHost();
    playTone();
    launch();
    startRecordingThePlayer();
    const auto openPanel = [&] {
        return eventually(
            [&] {
                return callTrayItem("org.kde.StatusNotifierItem", "SecondaryActivate", {"0", "0"})
                               .exitCode == 0 &&
                       eventually([&] { return hasWindow("Recording"); }, 5s);
            },
            30s);
    };
    ASSERT_TRUE(openPanel()) << trayHostLog().toStdString() << diagnosis();
    ASSERT_TRUE(typeKeys("-", {"Escape"}));
    EXPECT_TRUE(eventually([&] { return !hasWindow("Recording"); }, 30s)) << diagnosis();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(isShown("Stop recording")) << "Escape only put the panel away";

    ASSERT_TRUE(openPanel()) << diagnosis();
    ASSERT_TRUE(typeKeys("-", {"Return"}));
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s)) << diagnosis();
    EXPECT_TRUE(isShown("Start recording")) << diagnosis();
}

TEST_F(ShellEndToEndTest, WithATrayTheRecordingOutlivesTheWindowAndItsStopEndsTheProgram)
{
    startTrayHost();
    playTone();
    TestProcess &app = launch();
    startRecordingThePlayer();
    ASSERT_TRUE(
        eventually([&] { return trayHostLog().contains("Corvella Record, recording"); }, 30s))
        << trayHostLog().toStdString();

    ASSERT_TRUE(closeWindow("Corvella Record"));
    ASSERT_TRUE(eventually([&] { return !stackedWindows().contains("Corvella Record"); }, 30s))
        << run("xwininfo", {"-root", "-children"}).output.toStdString() << diagnosis();
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(app.isRunning()) << "the tray item keeps the recording going";

    TestProcess &stop = launch({"--stop-recording"});
    ASSERT_TRUE(stop.waitForExit(30s));
    EXPECT_TRUE(eventually([&] { return recordings().size() == 1; }, 60s));
    EXPECT_TRUE(app.waitForExit(60s)) << "no window and no recording: the program ends";
    EXPECT_EQ(app.exitCode(), 0);
}

} // namespace
