#include "ui/SymbolImageProvider.h"

#include <QFile>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QUrlQuery>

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

} // namespace

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString SymbolImageProvider::themeName(const QString &symbol)
{
    return themeNames().value(symbol);
}

QImage SymbolImageProvider::render(const QString &symbol, const QColor &color, const QSize &size)
{
    const QString name = themeName(symbol);
    QIcon icon;
    if (!name.isEmpty() && QIcon::hasThemeIcon(name))
        icon = QIcon::fromTheme(name);
    else if (QFile::exists(drawingPath(symbol)))
        icon = QIcon(drawingPath(symbol));
    if (icon.isNull() || size.isEmpty())
        return QImage();

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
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
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    const QString symbol = query < 0 ? id : id.left(query);
    QColor color(Qt::black);
    if (query >= 0) {
        const QUrlQuery parameters(id.mid(query + 1));
        const QColor given(parameters.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded));
        if (given.isValid())
            color = given;
    }
    const QSize pixels =
        requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(32, 32);
    QImage image = render(symbol, color, pixels);
    if (size)
        *size = image.size();
    return image;
}

} // namespace corvella
