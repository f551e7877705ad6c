#include "ui/UiSetup.h"

#include "ui/SymbolImageProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTranslator>

namespace corvella::UiSetup {

namespace {

// Qt's own texts (the standard buttons, the fallback dialogs) in the language the program
// speaks, from the toolkit's translations where the system has them; else they stay English.
void installToolkitTranslations(const QLocale &language)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalog : {"qtbase", "qtdeclarative"}) {
        auto *loaded = new QTranslator(QCoreApplication::instance());
        if (loaded->load(language, QString::fromLatin1(catalog), QStringLiteral("_"), folder))
            QCoreApplication::installTranslator(loaded);
        else
            delete loaded;
    }
}

} // namespace

void installTranslations()
{
    static QTranslator *translator = [] {
        auto *loaded = new QTranslator(QCoreApplication::instance());
        // The first of the desktop's languages (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) that the
        // program speaks, else English, whose file gives the plural forms.
        const QString folder = QStringLiteral(":/corvella/i18n");
        if (loaded->load(QLocale::system(), QStringLiteral("CorvellaRecord"), QStringLiteral("_"),
                         folder)) {
            QCoreApplication::installTranslator(loaded);
            installToolkitTranslations(QLocale(loaded->language()));
        } else if (loaded->load(QStringLiteral("CorvellaRecord_en"), folder)) {
            QCoreApplication::installTranslator(loaded);
        }
        return loaded;
    }();
    (void)translator;
}

bool lacksGpu()
{
    if (qEnvironmentVariableIntValue("LIBGL_ALWAYS_SOFTWARE") != 0)
        return true;
    const QStringList renderNodes =
        QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System);
    return renderNodes.isEmpty();
}

void chooseRenderer()
{
    for (const char *chosen : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (qEnvironmentVariableIsSet(chosen))
            return;
    }
    if (lacksGpu())
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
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
