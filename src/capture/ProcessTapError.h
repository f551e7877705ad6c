/*
 * Pairs one failure case with the name of the application it concerns. The constructor that takes
 * both is private, so the static factory is how other code builds an error from its parts.
 */
#pragma once

#include "support/LocalizedError.h"

#include <QString>

namespace corvella {

// Why an application could not be tapped before anything was created.
class ProcessTapError : public LocalizedError {
public:
    enum class Case { appHasNotPlayedAudio };

    static ProcessTapError appHasNotPlayedAudio(QString appName)
    {
        return ProcessTapError(Case::appHasNotPlayedAudio, std::move(appName));
    }

    Case kind() const { return m_case; }
    const QString &appName() const { return m_appName; }

    QString errorDescription() const;
    // Code that knows just the LocalizedError base gets the same text as errorDescription.
    QString localizedDescription() const override { return errorDescription(); }

private:
    ProcessTapError(Case kind, QString appName) : m_case(kind), m_appName(std::move(appName)) {}

    Case m_case;
    QString m_appName;
};

} // namespace corvella
