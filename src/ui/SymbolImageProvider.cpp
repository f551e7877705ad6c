/*
 * Serves tinted symbol images to QML. A request's id is split into a symbol and a colour;
 * rendering then takes the symbol's icon from a cache shared by the whole process, paints it and
 * replaces its colours with the tint. On a cache miss the icon theme is asked first and the
 * embedded drawings second. One mutex covers both the cache and the painting, so renders from
 * several threads run one at a time.
 */
#include "ui/SymbolImageProvider.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QUrlQuery>

#include <mutex>

namespace corvella {

namespace {

const QHash<QString, QString> &themeNames()
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("headphones"), QStringLiteral("audio-headphones-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("waveform"), QStringLiteral("audio-x-generic-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("speaker.wave.2.fill"), QStringLiteral("audio-volume-high-symbolic")},
        {QStringLiteral("app.dashed"), QStringLiteral("application-x-executable-symbolic")},
        {QStringLiteral("mic.fill"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("macbook"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("record.circle.fill"), QStringLiteral("media-record-symbolic")},
        {QStringLiteral("stop.fill"), QStringLiteral("media-playback-stop-symbolic")},
    };
    return names;
}

QString drawingPath(const QString &symbol)
{
    return QStringLiteral(":/corvella/icons/%1.svg").arg(symbol);
}

// Each symbol's icon, looked up once: the theme's lookup costs a launch its first reading of
// the theme (~10 ms), and every colour and size of a symbol shares one parsed drawing.
struct SymbolIcons {
    std::mutex lock;
    QHash<QString, QIcon> icons;
};

SymbolIcons &symbolIcons()
{
    // Built on first use; the language guarantees a single construction even when several threads
    // arrive together.
    static SymbolIcons icons;
    return icons;
}

QIcon lookUp(const QString &symbol)
{
    const QString name = SymbolImageProvider::themeName(symbol);
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    if (QFile::exists(drawingPath(symbol)))
        return QIcon(drawingPath(symbol));
    // The null icon is cached like any other, so an unknown symbol is not looked up again.
    return QIcon();
}

// The symbol's icon; with `icons.lock` held.
const QIcon &iconLocked(SymbolIcons &icons, const QString &symbol)
{
    auto found = icons.icons.find(symbol);
    if (found == icons.icons.end())
        found = icons.icons.insert(symbol, lookUp(symbol));
    // The reference points into the hash, where a later insert may move the entries, so it must
    // not be used after the lock is released.
    return *found;
}

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::themeName(const QString &symbol)
{
    return themeNames().value(symbol);
}

QImage SymbolImageProvider::render(const QString &symbol, const QColor &color, const QSize &size)
{
    SymbolIcons &icons = symbolIcons();
    // Held while painting too: an icon's engine keeps caches of its own.
    std::lock_guard guard(icons.lock);
    const QIcon &icon = iconLocked(icons, symbol);
    if (icon.isNull() || size.isEmpty())
        return QImage();

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and the SourceIn fill below would tint whatever
    // alpha they happened to carry.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(QPoint(0, 0), size));
    // Symbols are single-coloured shapes: keep their coverage, take the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // For "folder?color=%23ff0000" the symbol is "folder" and the decoded colour is "#ff0000".
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    const QString symbol = query < 0 ? id : id.left(query);
    QColor color(Qt::black);
    if (query >= 0) {
        const QUrlQuery parameters(id.mid(query + 1));
        const QColor given(parameters.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        // A missing or unreadable colour leaves the black set above.
        if (given.isValid())
            color = given;
    }
    // Both sides must be positive, as render returns a null image for an empty size: a request of
    // 48 by 0 is drawn at 32 by 32.
    const QSize pixels =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    QImage image = render(symbol, color, pixels);
    if (size)
        *size = image.size();
    return image;
}

} // namespace corvella
