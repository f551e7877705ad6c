#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace corvella {

class Settings;

// Addresses that belong to the product rather than to the user: the product page, the support
// address, the update feed and what "Open System Settings" opens. Each is a settings key that
// packagers or administrators may set; without it the compiled-in default applies. QML sees them
// through the `ProductSettings` singleton. Main thread.
class ProductSettings : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl productPageURL READ productPageURL CONSTANT)
    Q_PROPERTY(QString productPageTitle READ productPageTitle CONSTANT)
    Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)
    Q_PROPERTY(QUrl supportMailURL READ supportMailURL CONSTANT)

public:
    static constexpr const char *kProductPageURL = "product/pageURL";
    static constexpr const char *kSupportAddress = "product/supportAddress";
    static constexpr const char *kUpdateFeedURL = "product/updateFeedURL";
    static constexpr const char *kSystemSettings = "product/systemSettings";

    static constexpr const char *kDefaultProductPage = "https://corvella.app/record";
    static constexpr const char *kDefaultSupportAddress = "support@corvella.app";
    static constexpr const char *kDefaultUpdateFeed = "https://corvella.app/record/updates.json";

    // Reads the store of the installed session, else the application's standard store.
    explicit ProductSettings(QObject *parent = nullptr);
    ProductSettings(Settings &settings, QObject *parent = nullptr);

    QUrl productPageURL() const;
    // The page's short address: its host and path, without scheme and trailing slash.
    QString productPageTitle() const;
    QString supportAddress() const;
    QUrl supportMailURL() const;
    QUrl updateFeedURL() const;
    // A URL ("scheme://…") opened by the desktop, or a program with its arguments, started
    // directly (never through a shell). The default is the running desktop's sound settings.
    QString systemSettings() const;
    static QString defaultSystemSettings(const QString &currentDesktop);

    // Opens `systemSettings()`; false when nothing could be opened.
    Q_INVOKABLE bool openSystemSettings() const;

private:
    QString value(const char *key, const QString &fallback) const;
    Settings &m_settings;
};

} // namespace corvella
