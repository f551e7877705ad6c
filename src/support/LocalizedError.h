#pragma once

#include "support/Text.h"

#include <QString>

#include <exception>
#include <string>

namespace corvella {

// The base of every error the program throws to say why something could not be done. Its
// localized description is the text users see; `what()` carries the same text for logs and tests.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
    // Why it failed, without the sentence of what failed: for a caller that says the latter in
    // its own words. The whole description where the two are one.
    virtual QString localizedFailureReason() const { return localizedDescription(); }

    const char *what() const noexcept override
    {
        m_what = localizedDescription().toStdString();
        return m_what.c_str();
    }

private:
    mutable std::string m_what;
};

// The user-facing text of any exception: the localized description of a LocalizedError, else
// what the exception says about itself. Never empty: an error without words of its own (a thrown
// non-exception, an empty what()) would otherwise show as a blank message.
inline QString describe(const std::exception_ptr &error)
{
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        text = e.localizedDescription();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
    }
    if (text.trimmed().isEmpty())
        return Text::tr("An unexpected error occurred.");
    return text;
}

// Why `error` happened, for a message that says in its own words what failed (see
// LocalizedError::localizedFailureReason); otherwise as `describe`.
inline QString describeReason(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        const QString reason = e.localizedFailureReason();
        if (!reason.trimmed().isEmpty())
            return reason;
    } catch (...) {
    }
    return describe(error);
}

// `text` ending as a sentence does: the system's own words come without the full stop.
inline QString asSentence(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || QStringLiteral(".!?…").contains(trimmed.back()))
        return trimmed;
    return trimmed + QLatin1Char('.');
}

} // namespace corvella
