/*
 * Checks how LinuxWorkspace turns processes into applications with names, icons and a responsible
 * pid. FakeDesktop writes a /proc tree, desktop entries and icons into a temporary folder, and its
 * workspace() points a LinuxWorkspace at them. Some tests keep one workspace and change the files
 * beneath it, to show what it remembers and what makes it look again. One test reads the real
 * /proc instead, and the last one offers icons that would block or flood a careless reader.
 */
#include "platform/linux/LinuxWorkspace.h"
#include "capture/AudioProcessEnumerator.h"
#include "platform/simulated/SimulatedAudioHardware.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <future>

using namespace corvella;

namespace {

// Some of these pids are also spelled out as text, as in "/4000/root", "/7000/cmdline" and
// "2000:Radio:1", so a changed value has to be changed there too. Tests take 9000 and up for
// processes they add.
constexpr int32_t kSelf = 1000;
constexpr int32_t kRadio = 2000;
constexpr int32_t kRadioContent = 2001;
constexpr int32_t kRadioAudio = 2002;
constexpr int32_t kDaemon = 3000;
constexpr int32_t kSpot = 4000;
constexpr int32_t kTray = 5000;
constexpr int32_t kRemoved = 6000;
constexpr int32_t kTuner = 7000;
constexpr int32_t kFoo = 8000;

// A small machine on disk: a /proc with a handful of processes and two data folders with
// desktop entries and icons.
class FakeDesktop {
public:
    // Owns the whole tree and deletes it when destroyed, so a desktop has to outlive the
    // workspaces that read from it.
    QTemporaryDir root;

    QString proc() const { return root.filePath("proc"); }
    QString userData() const { return root.filePath("home/share"); }
    QString systemData() const { return root.filePath("usr/share"); }

    void write(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A process as /proc shows it; `started` is its start time in clock ticks after boot.
    void process(int32_t pid, int32_t parent, const QByteArray &comm, const QString &exe,
                 const QList<QByteArray> &command, uint64_t started = 100)
    {
        const QString dir = proc() + "/" + QString::number(pid);
        // Lets a test call this again for a pid in use. Without the removal the old exe link would
        // stay, because QFile::link does not replace an existing name.
        QDir(dir).removeRecursively();
        // The order of the fields matters: the parent is the 4th and the start time the 22nd,
        // counting the name in parentheses as the 2nd. The values between them only fill the
        // places.
        write(dir + "/stat", QByteArray::number(pid) + " (" + comm + ") S " +
                                 QByteArray::number(parent) +
                                 " 1 1 0 -1 4194560 0 0 0 0 0 0 0 0 20 0 1 0 " +
                                 QByteArray::number(started) + " 0 0\n");
        write(dir + "/comm", comm + "\n");
        // Each argument ends with a NUL, the last one included, as the kernel writes them.
        QByteArray cmdline;
        for (const auto &part : command)
            cmdline += part + '\0';
        write(dir + "/cmdline", cmdline);
        // The target need not exist on the machine running the test; the link itself can be read
        // all the same.
        QFile::link(exe, dir + "/exe");
    }

    void entry(const QString &dataDir, const QString &file, const QByteArray &body)
    {
        write(dataDir + "/applications/" + file, "[Desktop Entry]\nType=Application\n" + body);
    }

    // An entry added later, with its folder's time moved on as the clock would (a test runs
    // faster than the folder time's resolution).
    void addEntryLater(const QString &dataDir, const QString &file, const QByteArray &body)
    {
        entry(dataDir, file, body);
        const QByteArray folder = QFile::encodeName(dataDir + "/applications");
        // A minute ahead of now, so the folder's time differs from the one it got when the entries
        // were first written, even within the same second.
        const timeval later[2] = {{time(nullptr) + 60, 0}, {time(nullptr) + 60, 0}};
        ASSERT_EQ(utimes(folder.constData(), later), 0);
    }

    void icon(const QString &dataDir, int size, const QString &name)
    {
        // For size 48 this gives icons/hicolor/48x48/apps/ and the name; `%2` is filled in twice
        // by the one size.
        const QString path =
            QString("%1/icons/hicolor/%2x%2/apps/%3.png").arg(dataDir).arg(size).arg(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path));
    }

    FakeDesktop()
    {
        process(1, 0, "systemd", "/usr/lib/systemd/systemd", {"/sbin/init"});
        process(kSelf, 1, "corvellarecord", "/usr/bin/corvellarecord", {"corvellarecord"});
        process(kRadio, 1, "radio", "/opt/radio/bin/radio", {"/opt/radio/bin/radio"});
        // Runs the same program as its parent, so both fit the Radio entry, yet only the parent
        // should be listed.
        process(kRadioContent, kRadio, "Web Content", "/opt/radio/bin/radio",
                {"/opt/radio/bin/radio", "-contentproc"});
        // Two levels below Radio and with a program of its own, so only the chain of parents leads
        // to the application.
        process(kRadioAudio, kRadioContent, "audio-worker", "/usr/libexec/audio-worker",
                {"/usr/libexec/audio-worker"});
        process(kDaemon, 1, "daemond", "/usr/bin/daemond", {"/usr/bin/daemond"});
        process(kSpot, 1, "spot", "/app/bin/spot", {"/app/bin/spot"});
        // Exec of the Spot entry starts flatpak, not spot, so the program's name alone does not
        // lead to it. The name in this file is the id of the entry.
        write(proc() + "/4000/root/.flatpak-info",
              "[Application]\nname=com.example.Spot\nruntime=runtime/org.freedesktop.Platform\n");
        process(kTray, 1, "traytool", "/usr/bin/traytool", {"traytool"});
        process(kRemoved, 1, "oldapp", "/usr/bin/oldapp", {"oldapp"});
        // The program is an interpreter, and the script in the second argument is what matches the
        // entry. That entry's Exec hides the name as well, behind env and a variable.
        process(kTuner, 1, "python3", "/usr/bin/python3.11", {"python3", "/usr/bin/tuner"});
        // The entry starts a script with another name, launch.sh, so StartupWMClass is the link
        // between foo-bin and the entry.
        process(kFoo, 1, "foo-bin", "/opt/Foo/foo-bin", {"/opt/Foo/foo-bin"});

        entry(systemData(), "app.corvella.CorvellaRecord.desktop",
              "Name=CorvellaRecord\nExec=corvellarecord\n");
        entry(
            systemData(), "org.example.Radio.desktop",
            "Name=Radio\nName[de]=Radio-Empf\xc3\xa4nger\nExec=radio %U\nIcon=org.example.Radio\n");
        entry(systemData(), "com.example.Spot.desktop",
              "Name=Spot\nExec=flatpak run com.example.Spot\n");
        entry(systemData(), "traytool.desktop", "Name=Tray Tool\nExec=traytool\nNoDisplay=true\n");
        entry(systemData(), "oldapp.desktop", "Name=Old App\nExec=oldapp\n");
        // Same file name as the system's entry, but in the user's folder: it masks that one, which
        // leaves the running oldapp without an application.
        entry(userData(), "oldapp.desktop", "Name=Old App\nExec=oldapp\nHidden=true\n");
        entry(systemData(), "tuner.desktop", "Name=Tuner\nExec=env LANG=C tuner --start\n");
        entry(systemData(), "foo.desktop",
              "Name=Foo\nExec=/opt/Foo/launch.sh\nStartupWMClass=foo-bin\n");
        entry(systemData(), "viewer.desktop", "Name=Viewer\nExec=viewer\n"); // not running

        icon(systemData(), 16, "org.example.Radio");
        icon(systemData(), 48, "org.example.Radio");
    }

    // Each call makes a new workspace that has remembered nothing yet, so tests about remembering
    // must hold on to one. The user's folder comes before the system's, which lets its entries
    // win.
    LinuxWorkspace workspace(const QString &locale = "en_US") const
    {
        LinuxWorkspace::Paths paths;
        paths.procRoot = proc();
        paths.dataDirs = {userData(), systemData()};
        paths.locale = locale;
        paths.currentPid = kSelf;
        return LinuxWorkspace(paths);
    }
};

RunningApplication app(int32_t pid, const char *id, const QString &name, bool regular = true)
{
    return RunningApplication{pid, QString(id), name, regular};
}

} // namespace

TEST(LinuxWorkspace, ListsTheTopProcessOfEveryApplicationWithADesktopEntry)
{
    FakeDesktop desktop;
    const auto apps = desktop.workspace().runningApplications();
    // In order of pid. Radio's two helpers are left out as they run below it, daemond has no entry
    // and oldapp's is hidden. Tray Tool is listed, but its NoDisplay makes it not regular.
    EXPECT_EQ(apps, (std::vector<RunningApplication>{
                        app(kSelf, "app.corvella.CorvellaRecord", "CorvellaRecord"),
                        app(kRadio, "org.example.Radio", "Radio"),
                        app(kSpot, "com.example.Spot", "Spot"),
                        app(kTray, "traytool", "Tray Tool", false),
                        app(kTuner, "tuner", "Tuner"),
                        app(kFoo, "foo", "Foo"),
                    }));
}

TEST(LinuxWorkspace, NamesApplicationsInTheCurrentLanguage)
{
    FakeDesktop desktop;
    const auto radio = desktop.workspace("de_DE").runningApplication(kRadio);
    ASSERT_TRUE(radio);
    EXPECT_EQ(radio->localizedName, QString::fromUtf8("Radio-Empfänger"));
    // The entry has no French name, so the one without a language is used.
    EXPECT_EQ(desktop.workspace("fr_FR").runningApplication(kRadio)->localizedName,
              QString("Radio"));
}

TEST(LinuxWorkspace, CreditsAProcessToTheNearestApplicationAboveIt)
{
    FakeDesktop desktop;
    const auto workspace = desktop.workspace();
    // The walk goes up from 2002 to 2001 to 2000, the first that is an application.
    EXPECT_EQ(workspace.responsiblePID(kRadioAudio), kRadio);
    EXPECT_EQ(workspace.responsiblePID(kRadioContent), kRadio);
    EXPECT_EQ(workspace.responsiblePID(kRadio), kRadio);
    // Its only ancestor is init, which is no application either, so there is nobody to credit. A
    // pid that does not exist gives the same -1.
    EXPECT_EQ(workspace.responsiblePID(kDaemon), -1);
    EXPECT_EQ(workspace.responsiblePID(99999), -1);
    EXPECT_EQ(workspace.processName(kRadioAudio), "audio-worker");
    EXPECT_EQ(workspace.processName(99999), "");
    EXPECT_EQ(workspace.currentProcessID(), kSelf);
}

TEST(LinuxWorkspace, ReadsAProcesssParentStartTimeAndNameFromItsStat)
{
    FakeDesktop desktop;
    // The name holds a space and parentheses, so it must be taken to end at the last closing one.
    // Ending it at the first would cut it to "Web (Content" and shift the fields after it, parent
    // and start time among them.
    desktop.process(9000, kRadio, "Web (Content) 2", "/opt/radio/bin/radio", {"radio"}, 4242);
    const auto status = desktop.workspace().processTable().status(9000);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->parent, kRadio);
    EXPECT_EQ(status->startTime, 4242u);
    EXPECT_EQ(status->name, "Web (Content) 2");
    EXPECT_FALSE(desktop.workspace().processTable().status(99999));
}

TEST(LinuxWorkspace, RemembersAProcessUntilItsPidIsReusedOrItRunsAnotherProgram)
{
    FakeDesktop desktop;
    // One workspace for the whole test, since what it remembers is what is being tested. The first
    // lookup below fills that memory.
    const auto workspace = desktop.workspace();
    ASSERT_EQ(workspace.runningApplication(kTuner)->bundleIdentifier, QString("tuner"));

    // The same process (same start time and name) is not read again.
    desktop.write(desktop.proc() + "/7000/cmdline", QByteArray("python3\0/usr/bin/viewer\0"));
    EXPECT_EQ(workspace.runningApplication(kTuner)->bundleIdentifier, QString("tuner"));
    EXPECT_EQ(workspace.responsiblePID(kTuner), kTuner);

    // A later process with the pid is another one.
    desktop.process(kTuner, 1, "viewer", "/usr/bin/viewer", {"viewer"}, 900);
    // The start time went from 100 to 900, which marks a new process although the pid is the same.
    EXPECT_EQ(workspace.runningApplication(kTuner)->bundleIdentifier, QString("viewer"));
    // So is the process after an exec of another program (its name changes, not its start).
    desktop.process(kTuner, 1, "daemond", "/usr/bin/daemond", {"daemond"}, 900);
    // Only the name tells this one from the process before it, as both started at 900. No entry
    // fits daemond, so the remembered Viewer must be dropped and not returned.
    EXPECT_FALSE(workspace.runningApplication(kTuner));
    EXPECT_EQ(workspace.responsiblePID(kTuner), -1);
    // Gone: nothing.
    QDir(desktop.proc() + "/7000").removeRecursively();
    EXPECT_FALSE(workspace.runningApplication(kTuner));
    EXPECT_EQ(workspace.responsiblePID(kTuner), -1);
}

TEST(LinuxWorkspace, FollowsANewParentAndNewDesktopEntriesOfProcessesItKnows)
{
    FakeDesktop desktop;
    const auto workspace = desktop.workspace();
    // These two lookups make the workspace know both processes, so the answers below show that it
    // notices a change.
    ASSERT_EQ(workspace.responsiblePID(kRadioAudio), kRadio);
    ASSERT_EQ(workspace.responsiblePID(kDaemon), -1);

    // Its parent ended and it was handed to init: it works for no application now.
    desktop.process(kRadioAudio, 1, "audio-worker", "/usr/libexec/audio-worker",
                    {"/usr/libexec/audio-worker"});
    // Start time and name are as before and only the parent differs, so the parent must be read
    // afresh even for a remembered process.
    EXPECT_EQ(workspace.responsiblePID(kRadioAudio), -1);

    desktop.addEntryLater(desktop.userData(), "daemond.desktop", "Name=Daemon\nExec=daemond\n");
    // The earlier -1 must not stick: a new entry can turn a known process into an application.
    EXPECT_EQ(workspace.responsiblePID(kDaemon), kDaemon);
    EXPECT_EQ(workspace.runningApplication(kDaemon)->localizedName, QString("Daemon"));
    EXPECT_FALSE(workspace.applicationIcon(kRadio).isNull());
}

TEST(LinuxWorkspace, FindsTheLargestIconOfAnApplication)
{
    FakeDesktop desktop;
    const auto workspace = desktop.workspace();
    EXPECT_EQ(workspace.applicationIcon(kRadio).size(), QSize(48, 48));
    EXPECT_TRUE(workspace.applicationIcon(kDaemon).isNull());
    // Tray Tool is an application, but its entry names no icon; daemond has no entry at all. Both
    // give a null image.
    EXPECT_TRUE(workspace.applicationIcon(kTray).isNull());
}

TEST(LinuxWorkspace, GivesTheListingApplicationsAndTheirHelpersAudio)
{
    FakeDesktop desktop;
    const auto workspace = desktop.workspace();
    SimulatedAudioHardware hardware;
    hardware.addProcess(kRadioAudio, true);
    hardware.addProcess(kDaemon, true);
    hardware.addProcess(kSelf, true);
    const auto list = AudioProcessEnumerator::audioProcesses(hardware, workspace);

    QStringList shown;
    for (const auto &p : list)
        shown << QString("%1:%2:%3").arg(p.pid).arg(p.name).arg(p.isPlayingAudio);
    // Those playing come first, then by name regardless of case, which puts daemond before Radio.
    // Radio counts as playing through its helper 2002. The workspace's own process is missing
    // although it plays, and so is Tray Tool, which is not regular.
    EXPECT_EQ(shown, (QStringList{"3000:daemond:1", "2000:Radio:1", "8000:Foo:0", "4000:Spot:0",
                                  "7000:Tuner:0"}));
}

TEST(LinuxWorkspace, ReadsTheRealProcessTable)
{
    LinuxWorkspace workspace;
    // The kernel keeps at most 15 bytes of a process name, so a longer program name shows up cut.
    const QByteArray expected =
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15).toUtf8();
    EXPECT_EQ(workspace.processName(int32_t(getpid())), expected);
    EXPECT_EQ(workspace.processTable().parentPID(int32_t(getpid())), int32_t(getppid()));
    const auto own = workspace.processTable().status(int32_t(getpid()));
    ASSERT_TRUE(own);
    EXPECT_GT(own->startTime, 0u);
    EXPECT_EQ(own->name, expected);
    EXPECT_EQ(workspace.currentProcessID(), int32_t(getpid()));
}

// Desktop entries name their icons, so an icon may be a pipe that never delivers, a device, a
// folder or a huge file: none of them is read, none blocks, and a real icon still loads.
TEST(LinuxWorkspace, ReadsOnlySmallRegularFilesAsIconsAndNeverBlocks)
{
    FakeDesktop desktop;
    const QString pipes = desktop.root.filePath("pipes");
    QDir().mkpath(pipes);
    const QString themed = desktop.systemData() + "/icons/hicolor/48x48/apps";
    QDir().mkpath(themed);
    const QString huge = desktop.root.filePath("huge.png");
    {
        // Has a length of 64 MiB but takes up almost no disk space, as nothing is written to it.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(64) * 1024 * 1024)); // sparse
    }
    QStringList fifos;
    std::vector<int32_t> pids;
    // Each round makes one process with its own entry and icon: 0 to 11 are pipes named by path,
    // 12 to 15 pipes found through the theme, and 16 to 19 a device without end, a terminal, a
    // folder and the huge file.
    for (int i = 0; i < 20; ++i) {
        const QString name = QString("pipe%1").arg(i);
        QString icon;
        if (i < 12) { // an absolute Icon= path
            icon = pipes + "/" + name + ".png";
            // Opening a pipe to read normally waits for a writer, and none ever comes here.
            ASSERT_EQ(::mkfifo(QFile::encodeName(icon).constData(), 0600), 0);
            fifos << icon;
        } else if (i < 16) { // an icon of the theme
            icon = "org.example." + name;
            fifos << themed + "/" + icon + ".png";
            ASSERT_EQ(::mkfifo(QFile::encodeName(fifos.last()).constData(), 0600), 0);
        } else {
            icon = QStringList{"/dev/zero", "/dev/tty", pipes, huge}[i - 16];
        }
        const int32_t pid = 9000 + i;
        desktop.process(pid, 1, name.toUtf8(), "/usr/bin/" + name, {name.toUtf8()});
        desktop.entry(desktop.systemData(), name + ".desktop",
                      "Name=" + name.toUtf8() + "\nExec=" + name.toUtf8() +
                          "\nIcon=" + icon.toUtf8() + "\n");
        pids.push_back(pid);
    }
    const LinuxWorkspace workspace = desktop.workspace();

    // Runs on another thread so that this one can give up waiting. The future of std::async waits
    // in its destructor, so the lookups must have ended before the test may return.
    auto lookups = std::async(std::launch::async, [&] {
        int loaded = 0;
        for (int32_t pid : pids)
            loaded += workspace.applicationIcon(pid).isNull() ? 0 : 1;
        return loaded;
    });
    // Noted before the pipes are released below, so a lookup that only ends because of that still
    // fails the test.
    const bool finished = lookups.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    while (lookups.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Opened for reading and writing, a pipe on Linux needs no other side and does not block.
        // This gives a waiting reader its writer, and closing it then gives it the end of the
        // file. The outer loop repeats this because the reader may get stuck on the next pipe.
        for (const QString &fifo : fifos) // let a blocked reader go, to fail instead of hanging
            ::close(::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK));
    }
    ASSERT_TRUE(finished) << "an icon lookup blocked";
    EXPECT_EQ(lookups.get(), 0);
    EXPECT_EQ(workspace.applicationIcon(kRadio).size(), QSize(48, 48)) << "real icons still load";
}
