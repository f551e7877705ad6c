#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvella {

// The base of every error the program throws to say why something could not be done. Its
// localized description is the text users see; `what()` carries the same text for logs and tests.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;

    const char *what() const noexcept override
    {
        m_what = localizedDescription().toStdString();
        return m_what.c_str();
    }

private:
    mutable std::string m_what;
};

// The user-facing text of any exception: the localized description of a LocalizedError, else
// what the exception says about itself.
inline QString describe(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        return e.localizedDescription();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QString();
    }
}

} // namespace corvella
