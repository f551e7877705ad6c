/*
 * Builds a private audio session in a temporary folder, with its own D-Bus bus, PipeWire and
 * WirePlumber, and takes it down again. start goes through folders, environment, bus and daemons
 * in that order and then waits for the default sink; stop undoes this and also cleans up after a
 * start that failed halfway. Child processes get m_environment, while the same session variables
 * are exported into the test process so that clients inside it reach the private session too. The
 * session's state is read by running tools such as pw-dump and polling their output against a
 * deadline.
 */
#include "PrivateAudioSession.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace corvella::e2e {

namespace {

constexpr const char *kSessionConfigDir = CORVELLA_E2E_SESSION_DIR;

// The variables that decide which audio session and bus a process talks to.
const QStringList kSessionVariables = {
    "XDG_RUNTIME_DIR",          "XDG_STATE_HOME",  "XDG_CONFIG_HOME",      "XDG_DATA_HOME",
    "DBUS_SESSION_BUS_ADDRESS", "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "PULSE_SERVER"};

// Copies a folder recursively and gives up at the first failure, leaving what was copied so far.
// QFile::copy does not overwrite, so the target should be new.
bool copyTree(const QString &from, const QString &to)
{
    QDir source(from);
    if (!QDir().mkpath(to))
        return false;
    // Hidden files are not listed without QDir::Hidden and are therefore not copied.
    for (const QFileInfo &entry : source.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir()) {
            if (!copyTree(entry.absoluteFilePath(), target))
                return false;
        } else if (!QFile::copy(entry.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}

// Used in the polling loops. Pending Qt events are handled before the sleep, so they do not pile
// up during a long wait.
void pause(std::chrono::milliseconds duration)
{
    QCoreApplication::processEvents();
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

// Writes up to 10 significant digits with a decimal point whatever the locale: 0.3 gives "0.3" and
// 60 gives "60". The text goes into tool arguments and file names.
QString number(double value)
{
    return QString::number(value, 'g', 10);
}

} // namespace

// Blocks until the program has started, for at most 10 seconds. A failure does not throw: it
// leaves the process marked as not started with pid 0, so callers check started().
TestProcess::TestProcess(const QString &program, const QStringList &arguments,
                         const QProcessEnvironment &environment, const QString &workingDirectory)
    : m_process(std::make_unique<QProcess>())
{
    m_process->setProcessEnvironment(environment);
    // Error output is merged in, so readAllOutput returns both streams.
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        m_process->setWorkingDirectory(workingDirectory);
    m_process->start(program, arguments);
    m_started = m_process->waitForStarted(10000);
    // Stored because QProcess reports 0 as the process ID once the process has ended.
    m_pid = m_started ? m_process->processId() : 0;
}

// Letting go of the object ends the process, so a caller has to keep the pointer for as long as
// the program is needed.
TestProcess::~TestProcess()
{
    stop();
}

bool TestProcess::isRunning() const
{
    if (!m_started || m_process->state() == QProcess::NotRunning)
        return false;
    // A child that ended is a zombie until it is reaped; ask for its state without reaping.
    m_process->waitForFinished(0);
    // The wait of 0 ms lets QProcess notice an exit without the event loop, so the state read here
    // is current.
    return m_process->state() != QProcess::NotRunning;
}

// Asks with SIGTERM first, which lets a recorder finish its file, and uses SIGKILL only after the
// grace period. Calling it again does nothing.
void TestProcess::stop(std::chrono::milliseconds grace)
{
    // Also keeps the signal from being sent with pid 0, which would reach the whole process group
    // of the test.
    if (!m_started || m_process->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    if (!m_process->waitForFinished(int(grace.count()))) {
        ::kill(pid_t(m_pid), SIGKILL);
        m_process->waitForFinished(5000);
    }
}

// Returns true when the process is not running at the end, which includes one that never started.
bool TestProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (!m_started)
        return true;
    // QProcess::waitForFinished returns false for a process that has already ended, so this case
    // is answered first.
    if (m_process->state() == QProcess::NotRunning)
        return true;
    return m_process->waitForFinished(int(timeout.count()));
}

// Means something only after the process has ended.
int TestProcess::exitCode() const
{
    return m_process->exitCode();
}

// Empties the buffer: a second call returns only what was written since the first.
QByteArray TestProcess::readAllOutput()
{
    return m_process->readAll();
}

PrivateAudioSession::PrivateAudioSession() = default;

PrivateAudioSession::~PrivateAudioSession()
{
    stop();
}

// This and the other folder getters return an empty string while there is no session, before start
// and after stop.
QString PrivateAudioSession::runtimeDir() const
{
    return m_root ? m_root->path() + "/run" : QString();
}

QString PrivateAudioSession::dataHome() const
{
    return m_root ? m_root->path() + "/data" : QString();
}

QString PrivateAudioSession::stateHome() const
{
    return m_root ? m_root->path() + "/state" : QString();
}

QString PrivateAudioSession::workDir() const
{
    return m_root ? m_root->path() + "/work" : QString();
}

// Returns true at once when the session already runs. On failure it fills in the error, if the
// caller wants one, and leaves nothing running.
bool PrivateAudioSession::start(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        // Works at any stage, because stop skips whatever has not been created yet.
        stop();
        return false;
    };
    if (m_running)
        return true;

    // Qt replaces the XXXXXX with random letters, so sessions that run side by side get separate
    // folders.
    m_root = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/corvella-e2e-XXXXXX");
    if (!m_root->isValid())
        return fail("cannot make a temporary folder");
    const QString root = m_root->path();
    for (const char *dir : {"run", "state", "home", "config", "data", "work"}) {
        if (!QDir().mkpath(root + "/" + dir))
            return fail(QString("cannot make %1").arg(dir));
    }
    // PipeWire refuses a runtime folder that others may enter.
    ::chmod(QFile::encodeName(runtimeDir()).constData(), 0700);
    // WirePlumber is started without arguments and finds this copy through XDG_CONFIG_HOME.
    if (!copyTree(QString(kSessionConfigDir) + "/wireplumber", root + "/config/wireplumber"))
        return fail("cannot copy the WirePlumber configuration");

    // Starts from the caller's environment, which keeps PATH and the like, and removes the session
    // variables. A PIPEWIRE_REMOTE or PULSE_SERVER left in it would lead the children to another
    // audio session.
    m_environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : kSessionVariables)
        m_environment.remove(name);
    m_environment.insert("XDG_RUNTIME_DIR", runtimeDir());
    m_environment.insert("XDG_STATE_HOME", stateHome());
    m_environment.insert("XDG_CONFIG_HOME", root + "/config");
    m_environment.insert("XDG_DATA_HOME", dataHome());
    m_environment.insert("HOME", root + "/home");
    const QString busAddress = "unix:path=" + runtimeDir() + "/bus";
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);

    // With --nofork the daemon remains the direct child, so isRunning and stop act on the daemon
    // itself.
    m_bus = std::make_unique<TestProcess>(
        "dbus-daemon", QStringList{"--session", "--nofork", "--address=" + busAddress},
        m_environment);
    if (!m_bus->started())
        return fail("dbus-daemon did not start");
    QDeadlineTimer busDeadline(std::chrono::seconds(10));
    // A started process does not yet listen, so the socket file is the sign that clients can
    // connect.
    while (!QFileInfo::exists(runtimeDir() + "/bus")) {
        // Gives up at once when the daemon has died instead of waiting out the 10 seconds.
        if (busDeadline.hasExpired() || !m_bus->isRunning())
            return fail("the session bus did not come up");
        pause(std::chrono::milliseconds(20));
    }

    // startDaemons has already written its reason; fail passes it on and takes down the bus and
    // whatever else was started.
    if (!startDaemons(error))
        return fail(error ? *error : QString("the audio service did not start"));

    // Set before the environment is exported and before the last wait, because stop restores the
    // environment only when this is true. A timeout below would otherwise leave the test process
    // pointing at a deleted session.
    m_running = true;
    exportEnvironment();
    if (!waitForDefaultSink(std::chrono::seconds(20)))
        return fail("the default metadata never named the test speakers");
    return true;
}

// Starts PipeWire and then WirePlumber, for both start and restartDaemons. A failure here stops
// nothing; that is left to the caller. Success means only that both processes run, so callers wait
// for the default sink afterwards.
bool PrivateAudioSession::startDaemons(QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    m_pipewire = std::make_unique<TestProcess>(
        "pipewire", QStringList{"-c", QString(kSessionConfigDir) + "/pipewire.conf"},
        m_environment);
    if (!m_pipewire->started())
        return fail("pipewire did not start");
    QDeadlineTimer socketDeadline(std::chrono::seconds(10));
    // WirePlumber is a client of PipeWire, so the socket has to exist before it is started.
    while (!QFileInfo::exists(runtimeDir() + "/pipewire-0")) {
        if (socketDeadline.hasExpired() || !m_pipewire->isRunning())
            return fail("pipewire did not open its socket");
        pause(std::chrono::milliseconds(20));
    }
    m_wireplumber = std::make_unique<TestProcess>("wireplumber", QStringList{}, m_environment);
    if (!m_wireplumber->started())
        return fail("wireplumber did not start");
    return true;
}

// Ends both daemons with SIGKILL, as in a crash, so neither can say goodbye to its clients. The
// bus, the folders and the exported environment stay, which is what restartDaemons builds on.
void PrivateAudioSession::killDaemons()
{
    for (auto *process : {&m_wireplumber, &m_pipewire}) {
        if (!*process)
            continue;
        // Checked first so that the signal is not sent to the pid of a process that has already
        // ended.
        if ((*process)->isRunning())
            ::kill(pid_t((*process)->pid()), SIGKILL);
        (*process)->waitForExit(std::chrono::seconds(10));
        // With the pointer empty, the isAlive queries answer false until the next start.
        process->reset();
    }
    // A killed daemon leaves its socket behind: the next start waits for a socket of its own.
    QFile::remove(runtimeDir() + "/pipewire-0");
    QFile::remove(runtimeDir() + "/pipewire-0.lock");
}

// Expects the daemons to be gone and the session's folders, bus and environment to be in place. If
// the default sink does not come back in time, the daemons started here are left running until
// stop.
bool PrivateAudioSession::restartDaemons(QString *error)
{
    if (!startDaemons(error))
        return false;
    if (!waitForDefaultSink(std::chrono::seconds(20))) {
        if (error)
            *error = "the default metadata never named the test speakers again";
        return false;
    }
    return true;
}

void PrivateAudioSession::stop()
{
    // Reverse order of starting: the session manager, the daemon, the bus.
    if (m_wireplumber)
        m_wireplumber->stop();
    if (m_pipewire)
        m_pipewire->stop();
    if (m_bus)
        m_bus->stop();
    // The objects go only after all three processes have ended, so the reverse order holds for the
    // processes too.
    m_wireplumber.reset();
    m_pipewire.reset();
    m_bus.reset();
    // The environment was exported only if the start got that far.
    if (m_running)
        restoreEnvironment();
    m_running = false;
    // The cached paths lie in the folder that is deleted next, so a later session must make its
    // tone files again.
    m_toneCache.clear();
    // Deletes the whole folder tree, once no process of the session is left to write to it.
    m_root.reset();
}

void PrivateAudioSession::exportEnvironment()
{
    m_savedEnvironment.clear();
    for (const QString &name : kSessionVariables) {
        const QByteArray key = name.toUtf8();
        // Keeps "not set" apart from "set but empty", so that restoring gives back exactly what
        // was there.
        m_savedEnvironment[name] =
            qEnvironmentVariableIsSet(key) ? std::optional(qgetenv(key)) : std::nullopt;
        // A variable that the session does not define, such as PULSE_SERVER, is removed from the
        // test process and does not keep its outside value.
        if (m_environment.contains(name))
            qputenv(key, m_environment.value(name).toUtf8());
        else
            qunsetenv(key);
    }
}

void PrivateAudioSession::restoreEnvironment()
{
    for (const auto &[name, value] : m_savedEnvironment) {
        if (value)
            qputenv(name.toUtf8(), *value);
        else
            qunsetenv(name.toUtf8());
    }
    // An empty map makes a second restore do nothing.
    m_savedEnvironment.clear();
}

bool PrivateAudioSession::isWirePlumberAlive() const
{
    return m_wireplumber && m_wireplumber->isRunning();
}

bool PrivateAudioSession::isPipeWireAlive() const
{
    return m_pipewire && m_pipewire->isRunning();
}

// Runs a tool in the session and waits for it. A tool that does not start or does not end in time
// gives an empty result; the exit code and the error output are not reported, so callers judge by
// the output or by the state they wanted to reach.
QByteArray PrivateAudioSession::runTool(const QString &program, const QStringList &args,
                                        std::chrono::milliseconds timeout) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    if (!process.waitForFinished(int(timeout.count()))) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
        return {};
    }
    return process.readAllStandardOutput();
}

bool PrivateAudioSession::waitForDefaultSink(std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        const auto value = metadataValue(0, "default.audio.sink");
        // The value is a JSON object with the sink's name inside, so the name is searched for and
        // not compared.
        if (value && value->contains(kSpeakersName))
            return true;
        // Once either daemon is gone the default can no longer appear, so the wait ends early.
        if (!isPipeWireAlive() || !isWirePlumberAlive())
            return false;
        pause(std::chrono::milliseconds(100));
    }
    return false;
}

// Makes a sine file with sox, once for each set of values, and returns its path. An empty string
// means that sox failed; this is not cached, so the next call tries again.
QString PrivateAudioSession::toneFile(double frequency, double amplitude, int channels,
                                      double seconds)
{
    // The key is also the file name: 440 Hz at 0.3 in 2 channels for 60 seconds becomes
    // tone-440-0.3-2-60.wav.
    const QString key = QString("%1-%2-%3-%4")
                            .arg(number(frequency), number(amplitude))
                            .arg(channels)
                            .arg(number(seconds));
    if (auto it = m_toneCache.find(key); it != m_toneCache.end())
        return it->second;
    QString path = workDir() + "/tone-" + key + ".wav";
    QProcess sox;
    sox.start("sox", {"-n", "-r", QString::number(kRate), "-c", QString::number(channels), "-b",
                      "16", path, "synth", number(seconds), "sine", number(frequency), "vol",
                      number(amplitude)});
    if (!sox.waitForFinished(60000) || sox.exitCode() != 0 || !QFileInfo::exists(path))
        return {};
    m_toneCache[key] = path;
    return path;
}

std::unique_ptr<TestProcess> PrivateAudioSession::startProcess(const QString &program,
                                                               const QStringList &args)
{
    return std::make_unique<TestProcess>(program, args, m_environment, workDir());
}

namespace {

QString quoted(const QString &value)
{
    // Backslashes are doubled before the quotes are escaped; the other way round, the backslashes
    // added for the quotes would be doubled as well. The value a"b becomes "a\"b".
    QString escaped = value;
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + escaped + '"';
}

} // namespace

// Starts pw-play with the given stream properties and normally returns when the stream runs. The
// result of that wait is not passed on, so a caller that needs the sound checks for it.
std::unique_ptr<TestProcess> PrivateAudioSession::play(const PlayerOptions &options)
{
    QStringList properties = {
        "application.name = " + quoted(options.applicationName),
        "application.process.binary = " + quoted(options.processBinary.isEmpty()
                                                     ? options.applicationName
                                                     : options.processBinary),
    };
    properties += options.extraProperties;
    QStringList args = {"--media-role", options.mediaRole,
                        "--volume",     number(options.volume),
                        "-P",           "{ " + properties.join(' ') + " }"};
    // Without a target the session manager chooses the sink, which is what lets a stream follow
    // the default.
    if (!options.target.isEmpty())
        args += {"--target", options.target};
    args += options.file;
    auto player = startProcess("pw-play", args);
    // With target 0 the stream is not linked automatically and would not start to run by itself,
    // so waiting would only use up the timeout.
    if (player->started() && options.target != "0")
        waitForRunningStream(options.applicationName);
    return player;
}

// Plays a file into the test microphone. The player starts with target 0, so nothing links it to
// the speakers, and its ports are then linked to the microphone by hand.
std::unique_ptr<TestProcess> PrivateAudioSession::feedMicrophone(const QString &file)
{
    // The counter gives each feeder its own node name, so its ports can be told from those of an
    // earlier one.
    const QString nodeName = QString("corvella-test-feed-%1").arg(++m_feedCounter);
    auto feeder = startProcess(
        "pw-play", {"--target", "0", "-P",
                    "{ node.name = " + quoted(nodeName) +
                        " application.name = \"Microphone Feed\" node.dont-reconnect = true }",
                    file});
    if (!feeder->started())
        return feeder;
    // The player's ports appear once the session manager has configured it; link each to the
    // microphone's inputs (a mono port to both).
    QDeadlineTimer deadline(std::chrono::seconds(15));
    QStringList outputs;
    while (!deadline.hasExpired() && outputs.isEmpty()) {
        for (const QByteArray &line : runTool("pw-link", {"-o"}).split('\n')) {
            // The colon ends the node name, so feeder 1 does not also pick up the ports of feeder
            // 10.
            if (line.startsWith(nodeName.toUtf8() + ":"))
                outputs += QString::fromUtf8(line.trimmed());
        }
        if (outputs.isEmpty())
            pause(std::chrono::milliseconds(100));
    }
    const QString mic = kMicrophoneName;
    // A mono microphone takes every channel on its one input.
    const bool monoMicrophone = runTool("pw-link", {"-i"}).contains(mic.toUtf8() + ":input_MONO");
    // A port ending in _FL goes to the left input and one in _FR to the right, while _MONO meets
    // both conditions and goes to both. If no port appeared in time, the feeder is returned
    // without links.
    for (const QString &port : outputs) {
        if (monoMicrophone) {
            runTool("pw-link", {port, mic + ":input_MONO"});
            continue;
        }
        if (port.endsWith("_FL") || port.endsWith("_MONO"))
            runTool("pw-link", {port, mic + ":input_FL"});
        if (port.endsWith("_FR") || port.endsWith("_MONO"))
            runTool("pw-link", {port, mic + ":input_FR"});
    }
    return feeder;
}

// Records what the speakers play, not a microphone: stream.capture.sink makes pw-record capture
// from the sink. It waits for the stream to run, so a pause in the caller after this is time that
// is recorded.
std::unique_ptr<TestProcess> PrivateAudioSession::recordSpeakers(const QString &path)
{
    const QString properties =
        "{ stream.capture.sink = true application.name = \"Speaker Monitor\" "
        "node.dont-reconnect = true }";
    auto recorder = startProcess("pw-record", {"--target", kSpeakersName, "-P", properties,
                                               "--rate", QString::number(kRate), "--channels", "2",
                                               "--format", "f32", path});
    if (recorder->started())
        waitForRunningStream("Speaker Monitor");
    return recorder;
}

std::unique_ptr<TestProcess> PrivateAudioSession::addSink(const QString &nodeName,
                                                          const QString &description)
{
    // A sink owned by a pw-cli process: it goes away when that process ends.
    const QString properties =
        QString("{ factory.name = support.null-audio-sink node.name = %1 node.description = %2 "
                "media.class = Audio/Sink audio.position = [ FL FR ] monitor.channel-volumes = "
                "true object.linger = false }")
            .arg(quoted(nodeName), quoted(description));
    // With -m pw-cli keeps running after it has made the node, and object.linger = false ties the
    // node to it.
    auto owner = startProcess("pw-cli", {"-m", "create-node", "adapter", properties});
    QDeadlineTimer deadline(std::chrono::seconds(15));
    // Waits until the sink can be seen, so that it can be made the default right away. After 15
    // seconds the owner is returned even without it.
    while (!deadline.hasExpired() && nodesWhere("node.name", nodeName).empty())
        pause(std::chrono::milliseconds(100));
    return owner;
}

// Writes both the configured default and the current one, then polls until the metadata shows the
// new name. False means that it was not seen within 10 seconds.
bool PrivateAudioSession::setDefaultSink(const QString &nodeName)
{
    runTool("pw-metadata", {"-n", "default", "0", "default.configured.audio.sink",
                            "{ \"name\": \"" + nodeName + "\" }", "Spa:String:JSON"});
    runTool("pw-metadata", {"-n", "default", "0", "default.audio.sink",
                            "{ \"name\": \"" + nodeName + "\" }", "Spa:String:JSON"});
    QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!deadline.hasExpired()) {
        const auto value = metadataValue(0, "default.audio.sink");
        // The quotes are part of the search, so a name that is only the beginning of another
        // sink's name does not match.
        if (value && value->contains("\"" + nodeName + "\""))
            return true;
        pause(std::chrono::milliseconds(100));
    }
    return false;
}

// A failed pw-dump gives an empty array, which looks the same as a session without objects.
QJsonArray PrivateAudioSession::dump() const
{
    return QJsonDocument::fromJson(runTool("pw-dump", {})).array();
}

std::vector<QJsonObject> PrivateAudioSession::nodesWhere(const QString &key,
                                                         const QString &value) const
{
    std::vector<QJsonObject> found;
    for (const auto &entry : dump()) {
        const QJsonObject object = entry.toObject();
        if (object.value("type").toString() != "PipeWire:Interface:Node")
            continue;
        const QJsonObject props = object.value("info").toObject().value("props").toObject();
        // Going through a variant lets numbers and booleans compare as text, so 48000 matches
        // "48000". A missing key reads as empty and would match an empty value.
        if (props.value(key).toVariant().toString() == value)
            found.push_back(object);
    }
    return found;
}

std::map<std::pair<int, QString>, QString> PrivateAudioSession::defaultMetadata() const
{
    std::map<std::pair<int, QString>, QString> values;
    for (const auto &entry : dump()) {
        const QJsonObject object = entry.toObject();
        if (object.value("type").toString() != "PipeWire:Interface:Metadata")
            continue;
        if (object.value("props").toObject().value("metadata.name").toString() != "default")
            continue;
        for (const auto &item : object.value("metadata").toArray()) {
            const QJsonObject m = item.toObject();
            const QJsonValue v = m.value("value");
            // Objects and arrays become compact JSON without spaces, such as {"name":"x"}, so
            // callers can search each value as plain text.
            QString text;
            if (v.isObject())
                text =
                    QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
            else if (v.isArray())
                text = QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
            else
                text = v.toVariant().toString();
            // The same key can be set for several subjects, so both together form the map's key.
            values[{m.value("subject").toInt(), m.value("key").toString()}] = text;
        }
    }
    return values;
}

// Takes a new dump on each call, so a polling caller sees changes. No value means that the key is
// not set or that the dump failed.
std::optional<QString> PrivateAudioSession::metadataValue(int subject, const QString &key) const
{
    const auto values = defaultMetadata();
    if (auto it = values.find({subject, key}); it != values.end())
        return it->second;
    return std::nullopt;
}

bool PrivateAudioSession::waitForRunningStream(const QString &applicationName,
                                               std::chrono::milliseconds timeout) const
{
    return waitForRunningNode("application.name", applicationName, timeout);
}

bool PrivateAudioSession::waitForRunningNode(const QString &key, const QString &value,
                                             std::chrono::milliseconds timeout) const
{
    QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        for (const QJsonObject &node : nodesWhere(key, value)) {
            // A node is listed before audio flows through it, so its presence is not enough; one
            // running node among those that match is.
            if (node.value("info").toObject().value("state").toString() == "running")
                return true;
        }
        // The deadline is checked only between dumps, so a slow pw-dump can stretch the wait
        // beyond the timeout.
        pause(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace corvella::e2e
