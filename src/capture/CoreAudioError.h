#pragma once

#include "capture/AudioHardware.h"
#include "support/LocalizedError.h"

#include <QString>

namespace corvella {

// A failed call into the audio hardware layer: its status and what the program was doing, in
// a few English words that end up in the user's error message.
class CoreAudioError : public LocalizedError {
public:
    static CoreAudioError osStatus(OSStatus status, QString operation)
    {
        return CoreAudioError(status, std::move(operation));
    }

    OSStatus status() const { return m_status; }
    const QString &operation() const { return m_operation; }

    // "Audio system error <status> during <operation>", or for a service that is not running
    // the message that says so.
    QString errorDescription() const;
    static QString audioServiceNotRunningMessage();
    QString localizedDescription() const override { return errorDescription(); }

    bool operator==(const CoreAudioError &other) const
    {
        return m_status == other.m_status && m_operation == other.m_operation;
    }

private:
    CoreAudioError(OSStatus status, QString operation)
        : m_status(status), m_operation(std::move(operation))
    {
    }

    OSStatus m_status;
    QString m_operation;
};

} // namespace corvella
