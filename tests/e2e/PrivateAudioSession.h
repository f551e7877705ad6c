#pragma once

// A private PipeWire session for end-to-end tests: its own runtime, state, home and config
// folders, a session D-Bus, `pipewire` with the tests' configuration (a null sink as speakers, a
// virtual source as microphone, a dummy clock) and `wireplumber`. While it runs, this process's
// environment points at it, so everything the test creates talks to this session only. Every
// process it starts is stopped by its own pid. Main thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvella::e2e {

// A process a test started. Destruction stops it.
class TestProcess {
public:
    TestProcess(const QString &program, const QStringList &arguments,
                const QProcessEnvironment &environment, const QString &workingDirectory = {});
    ~TestProcess();
    TestProcess(const TestProcess &) = delete;
    TestProcess &operator=(const TestProcess &) = delete;

    bool started() const { return m_started; }
    qint64 pid() const { return m_pid; }
    bool isRunning() const;
    // SIGTERM, then SIGKILL when it has not ended after `grace`. Only this process's own pid.
    void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    // Waits for the process to end by itself; false when it still runs after `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout);
    int exitCode() const;
    QByteArray readAllOutput();

private:
    std::unique_ptr<QProcess> m_process;
    qint64 m_pid = 0;
    bool m_started = false;
};

// How a test application plays: a `pw-play` with its own application name.
struct PlayerOptions {
    QString applicationName;
    QString processBinary; // application.process.binary; the name when empty
    QString file;          // what it plays
    QString target;        // node.name or serial to play to; empty: the default
    QString mediaRole = "Music";
    double volume = 1.0;
    QStringList extraProperties; // more "key = value" pairs for the stream
};

class PrivateAudioSession {
public:
    static constexpr const char *kSpeakersName = "corvella-test-speakers";
    static constexpr const char *kMicrophoneName = "corvella-test-microphone";
    static constexpr int kRate = 48000;

    PrivateAudioSession();
    ~PrivateAudioSession();
    PrivateAudioSession(const PrivateAudioSession &) = delete;
    PrivateAudioSession &operator=(const PrivateAudioSession &) = delete;

    // Starts the session and waits until the default metadata names the speakers. On failure
    // everything started is stopped again and `error` says why.
    bool start(QString *error = nullptr);
    // Stops WirePlumber, PipeWire and the bus (by pid) and restores this process's environment.
    void stop();
    bool isRunning() const { return m_running; }
    // Kills PipeWire and WirePlumber as a crash would (SIGKILL, by pid) and waits until both
    // are gone; the bus and the folders stay. restartDaemons() brings them back and waits until
    // the default metadata names the speakers again.
    void killDaemons();
    bool restartDaemons(QString *error = nullptr);

    bool isWirePlumberAlive() const;
    bool isPipeWireAlive() const;

    // Folders of this session.
    QString runtimeDir() const;
    QString dataHome() const;  // XDG_DATA_HOME: desktop entries of the test's applications
    QString stateHome() const; // XDG_STATE_HOME: where WirePlumber keeps what it restores
    QString workDir() const;   // scratch space: tones, recordings
    QProcessEnvironment environment() const { return m_environment; }

    // A tone file made with sox (cached by its parameters): 16-bit WAV at 48000 Hz.
    QString toneFile(double frequency, double amplitude, int channels = 2, double seconds = 60.0);

    // Starts a process in this session's environment.
    std::unique_ptr<TestProcess> startProcess(const QString &program, const QStringList &args);
    // Starts a test application and waits until its stream node exists and runs.
    std::unique_ptr<TestProcess> play(const PlayerOptions &options);
    // Feeds the virtual microphone with a file: a player that is linked to its inputs only.
    std::unique_ptr<TestProcess> feedMicrophone(const QString &file);
    // Records the speakers' monitor into a WAV file until the returned process is stopped.
    std::unique_ptr<TestProcess> recordSpeakers(const QString &path);

    // Adds another null sink (for example to change the default sink mid-way); returns the
    // node's name. It lives as long as the returned process.
    std::unique_ptr<TestProcess> addSink(const QString &nodeName, const QString &description);
    // Sets the default sink by node name in the default metadata.
    bool setDefaultSink(const QString &nodeName);

    // The whole graph as pw-dump sees it.
    QJsonArray dump() const;
    // Node objects (pw-dump entries) whose property `key` equals `value`.
    std::vector<QJsonObject> nodesWhere(const QString &key, const QString &value) const;
    // The value of `key` for `subject` in the default metadata, if set.
    std::optional<QString> metadataValue(int subject, const QString &key) const;
    // Every (subject, key) of the default metadata with its value.
    std::map<std::pair<int, QString>, QString> defaultMetadata() const;

    // Waits for a stream node with that application.name; true when it runs.
    bool waitForRunningStream(const QString &applicationName,
                              std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // Waits for a node whose property `key` is `value` to run.
    bool waitForRunningNode(const QString &key, const QString &value,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

    // Runs a PipeWire command-line tool in the session and returns its standard output.
    QByteArray runTool(const QString &program, const QStringList &args,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    bool waitForDefaultSink(std::chrono::milliseconds timeout) const;
    bool startDaemons(QString *error);
    void exportEnvironment();
    void restoreEnvironment();

    std::unique_ptr<QTemporaryDir> m_root;
    QProcessEnvironment m_environment;
    std::unique_ptr<TestProcess> m_bus;
    std::unique_ptr<TestProcess> m_pipewire;
    std::unique_ptr<TestProcess> m_wireplumber;
    std::map<QString, std::optional<QByteArray>> m_savedEnvironment;
    std::map<QString, QString> m_toneCache;
    bool m_running = false;
    int m_feedCounter = 0;
};

} // namespace corvella::e2e
