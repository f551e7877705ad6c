#pragma once

#include "support/LocalizedError.h"

#include <QString>
#include <QUrl>

#include <exception>
#include <map>

namespace corvella {

// Why a recording could not start.
class RecordingEngineError : public LocalizedError {
public:
    enum class Kind { noSourcesStarted, fileCreationFailed };

    // No capture started; one "<name>: <description>" line per source id.
    static RecordingEngineError noSourcesStarted(std::map<QString, QString> failures);
    // The folder or the file could not be created; `underlying` says why, `fileURL` where.
    static RecordingEngineError fileCreationFailed(std::exception_ptr underlying,
                                                   QUrl fileURL = {});

    Kind kind() const { return m_kind; }
    const std::map<QString, QString> &failures() const { return m_failures; }
    const std::exception_ptr &underlying() const { return m_underlying; }

    QString localizedDescription() const override;

private:
    explicit RecordingEngineError(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::map<QString, QString> m_failures;
    std::exception_ptr m_underlying;
    QUrl m_fileURL;
};

} // namespace corvella
