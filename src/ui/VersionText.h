#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace corvella {

// The version the About tab shows, from the build's information: the short version (else
// "1.0") and, in parentheses, the build (else "1"). QML sees it through the `VersionText`
// singleton. Main thread.
class VersionText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString aboutText READ aboutText CONSTANT)

public:
    static constexpr const char *kShortVersionKey = "CFBundleShortVersionString";
    static constexpr const char *kBuildKey = "CFBundleVersion";

    using QObject::QObject;

    // The information of this build: the project version and the build number it was made with.
    static QVariantMap buildInformation();
    // "2.1 (57)"; a key that is absent or not a string takes its fallback.
    static QString versionText(const QVariantMap &information);
    // "Version " + the version text of this build.
    static QString aboutText(const QVariantMap &information);
    QString aboutText() const { return aboutText(buildInformation()); }
};

} // namespace corvella
