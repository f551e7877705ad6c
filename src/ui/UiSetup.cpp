#include "ui/UiSetup.h"

#include "ui/SymbolImageProvider.h"

#include <QCoreApplication>
#include <QIcon>
#include <QQmlEngine>
#include <QTranslator>

namespace corvella::UiSetup {

void installTranslations()
{
    static QTranslator *translator = [] {
        auto *loaded = new QTranslator(QCoreApplication::instance());
        if (loaded->load(QStringLiteral(":/corvella/i18n/CorvellaRecord_en.qm")))
            QCoreApplication::installTranslator(loaded);
        return loaded;
    }();
    (void)translator;
}

void prepareEngine(QQmlEngine &engine)
{
    // Without a desktop theme the symbols come from a common freedesktop theme when present.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // The views' module lives in the resources, at the root of its own path.
    engine.addImportPath(QStringLiteral("qrc:/"));
    if (!engine.imageProvider(QStringLiteral("symbol")))
        engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

} // namespace corvella::UiSetup
