/*
 * Plays a recording engine from scripted fields instead of capturing sound. A test sets the fields
 * first; start and stop read them as they run, and the getters hand them back unchanged. Both
 * coroutines count the call before they wait or throw, so a failed call is counted too. The
 * handler given to setErrorHandler serves failures scripted for start as well as those sent by
 * reportFromAudioThread.
 */
#pragma once

#include "engine/RecordingEngineSession.h"
#include "support/LocalizedError.h"
#include "support/Task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

namespace corvella::test {

// Thrown by stop as well as by start; it carries the scripted text unchanged.
class FakeStartError : public LocalizedError {
public:
    explicit FakeStartError(QString text) : m_text(std::move(text)) {}
    QString localizedDescription() const override { return m_text; }

private:
    QString m_text;
};

// A recording engine double whose start and stop take the time and give the outcome a test
// scripts, and which counts how it was used. Main thread.
class FakeRecordingEngine : public RecordingEngineSession {
public:
    explicit FakeRecordingEngine(RecordingEngineConfiguration configuration)
        : configuration(std::move(configuration))
    {
    }

    // Script.
    std::chrono::milliseconds startDuration{0};
    std::chrono::milliseconds stopDuration{0};
    std::optional<QString> startError;
    std::optional<QString> failureWhileStarting; // reported through the handler during start
    std::optional<QString> stopError;            // the file could not be finished
    bool writesFile = true;                      // stop leaves an (empty) file at the URL
    std::map<QString, QString> failures;
    QList<RecordingSource> silentSources;
    QList<std::pair<RecordingSource, std::chrono::milliseconds>> stoppedSources;
    QStringList lostAudio;

    // Observations.
    RecordingEngineConfiguration configuration;
    int startCalls = 0;
    int stopCalls = 0;
    QList<std::pair<QString, float>> volumeChanges;
    std::function<void(const QString &)> errorHandler;
    std::shared_ptr<LevelStore> levelStore = std::make_shared<LevelStore>();

    std::shared_ptr<LevelStore> levels() const override { return levelStore; }
    std::map<QString, QString> sourceFailures() const override { return failures; }
    QList<RecordingSource> sourcesWithoutAudio() override { return silentSources; }
    QList<std::pair<RecordingSource, std::chrono::milliseconds>> sourcesThatStopped() override
    {
        return stoppedSources;
    }
    QStringList lostAudioWarnings() const override { return lostAudio; }
    void setErrorHandler(std::function<void(const QString &)> handler) override
    {
        errorHandler = std::move(handler);
    }
    void setVolume(float volume, const QString &sourceID) override
    {
        volumeChanges.append({sourceID, volume});
    }

    Task<void> start() override
    {
        ++startCalls;
        // The handler hears of the failure before the delay, so it arrives while start is still
        // pending. With startError also set, one call gives both a report and an exception.
        if (failureWhileStarting && errorHandler)
            errorHandler(*failureWhileStarting);
        if (startDuration.count() > 0)
            co_await sleepFor(startDuration);
        if (startError)
            throw FakeStartError(*startError);
    }

    Task<QUrl> stop() override
    {
        ++stopCalls;
        if (stopDuration.count() > 0)
            co_await sleepFor(stopDuration);
        // The file is made before stopError is thrown, so a failed stop can still leave one
        // behind. Append mode keeps whatever the file already holds.
        if (writesFile && configuration.fileURL.isLocalFile()) {
            const QString path = configuration.fileURL.toLocalFile();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile(path).open(QIODevice::WriteOnly | QIODevice::Append);
        }
        if (stopError)
            throw FakeStartError(*stopError);
        co_return configuration.fileURL;
    }

    // Reports a failure as the audio path would, from another thread.
    void reportFromAudioThread(const QString &message)
    {
        // Needs a handler set beforehand. The join means the handler has returned by the time this
        // does, so a handler that blocks waiting for the calling thread would deadlock.
        auto handler = errorHandler;
        std::thread([handler, message] { handler(message); }).join();
    }
};

} // namespace corvella::test
