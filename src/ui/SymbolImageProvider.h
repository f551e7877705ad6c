#pragma once

#include <QQuickImageProvider>

namespace corvella {

// The symbols of the views as tinted images: "image://symbol/<name>?color=<#rrggbb>". A symbol
// comes from the desktop's icon theme when the theme has a fitting icon, else from the
// program's own drawings, as the theme was when the symbol was first drawn. Unknown names give a
// null image. Any thread.
class SymbolImageProvider : public QQuickImageProvider {
public:
    SymbolImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The icon-theme name used for a symbol, empty when the theme has none for it.
    static QString themeName(const QString &symbol);
    // The symbol drawn in `color` at `size` pixels.
    static QImage render(const QString &symbol, const QColor &color, const QSize &size);
};

} // namespace corvella
