#pragma once

#include "engine/LevelStore.h"
#include "engine/RecordingFormat.h"
#include "engine/RecordingSource.h"
#include "support/Task.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace corvella {

// What one recording records and where it goes.
struct RecordingEngineConfiguration {
    QList<RecordingSource> sources;  // in recording order
    QHash<QString, float> volumes;   // by source id; a missing id means 1.0
    bool passthroughEnabled = false; // play the mix and mute the tapped applications
    RecordingFormat format = RecordingFormat::m4a;
    QUrl fileURL;
};

// The engine of one recording, as the application state sees it. `start` and `stop` are each
// called once, in that order, on the main thread; the engine does its work on its own queue.
class RecordingEngineSession {
public:
    virtual ~RecordingEngineSession() = default;

    // Peaks per source id and "master", emptied by the level poll. Any thread.
    virtual std::shared_ptr<LevelStore> levels() const = 0;
    // One "<name>: <description>" line per source id whose capture failed to start. Main thread,
    // after `start` returned.
    virtual std::map<QString, QString> sourceFailures() const = 0;
    // The started sources that delivered no audio, in recording order. Main thread.
    virtual QList<RecordingSource> sourcesWithoutAudio() = 0;
    // The sources that delivered audio but stopped more than a second before the recording
    // did, each with the time into the recording of its last audio. Main thread, after `stop`.
    virtual QList<std::pair<RecordingSource, std::chrono::milliseconds>> sourcesThatStopped()
    {
        return {};
    }
    // One line per source (or the whole recording) that lost audio, saying when and how long;
    // the lost stretches are silence in the file. Main thread, after `stop` resumed.
    virtual QStringList lostAudioWarnings() const { return {}; }
    // Receives each failure after the start as one message, on any thread. Set before `start`.
    virtual void setErrorHandler(std::function<void(const QString &)> handler) = 0;

    // Throws what prevents the recording from starting. Main thread.
    virtual Task<void> start() = 0;
    // Resumes once the file is complete, with its URL. Main thread.
    virtual Task<QUrl> stop() = 0;
    // Applies a volume to a recorded source; other ids are ignored. Returns at once. Any thread.
    virtual void setVolume(float volume, const QString &sourceID) = 0;
};

using RecordingEngineFactory =
    std::function<std::shared_ptr<RecordingEngineSession>(const RecordingEngineConfiguration &)>;

} // namespace corvella
