#pragma once

#include "support/LocalizedError.h"

#include <QString>

#include <cstdint>

namespace corvella {

// A failure of the audio engine or of an audio file: a status code and a readable description.
class AudioError : public LocalizedError {
public:
    AudioError(int32_t code, QString description)
        : m_code(code), m_description(std::move(description))
    {
    }

    int32_t code() const { return m_code; }
    QString localizedDescription() const override { return m_description; }

private:
    int32_t m_code;
    QString m_description;
};

} // namespace corvella
