#pragma once

#include "support/LocalizedError.h"

#include <QString>

#include <cstdint>

namespace corvella {

// A failure of the audio engine or of an audio file: a status code, a readable description and,
// where the description also says what failed, the reason alone.
class AudioError : public LocalizedError {
public:
    AudioError(int32_t code, QString description, QString reason = {})
        : m_code(code), m_description(std::move(description)), m_reason(std::move(reason))
    {
    }

    int32_t code() const { return m_code; }
    QString localizedDescription() const override { return m_description; }
    QString localizedFailureReason() const override
    {
        return m_reason.isEmpty() ? m_description : m_reason;
    }

private:
    int32_t m_code;
    QString m_description;
    QString m_reason;
};

} // namespace corvella
