/*
 * Holds the colours as function-local statics, which C++ initialises once even when several
 * threads ask together. Most are fixed numbers; the signal red comes from a JSON resource with a
 * built-in fallback, and the accent and the font family are asked of Qt on every call.
 */
#include "ui/Palette.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>

namespace corvella {

namespace {

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

const QJsonObject &colorCatalogue()
{
    // Read and parsed once. A file that cannot be opened, or is not a JSON object, gives an empty
    // catalogue, so every lookup then misses.
    static const QJsonObject catalogue = [] {
        QFile file(QStringLiteral(":/corvella/colors/SignalRed.json"));
        if (!file.open(QIODevice::ReadOnly))
            return QJsonObject();
        return QJsonDocument::fromJson(file.readAll()).object();
    }();
    return catalogue;
}

} // namespace

QColor Palette::consoleTop()
{
    static const QColor color = rgb(0.155, 0.145, 0.13);
    return color;
}

QColor Palette::consoleBottom()
{
    static const QColor color = rgb(0.095, 0.09, 0.082);
    return color;
}

QColor Palette::amber()
{
    static const QColor color = rgb(1.0, 0.694, 0.239);
    return color;
}

QColor Palette::recordRedTop()
{
    static const QColor color = rgb(1.0, 0.38, 0.32);
    return color;
}

QColor Palette::recordRedBottom()
{
    static const QColor color = rgb(0.8, 0.15, 0.12);
    return color;
}

QColor Palette::meterGreen()
{
    static const QColor color = rgb(0.3, 0.8, 0.42);
    return color;
}

QColor Palette::namedColor(const QString &name)
{
    const QJsonValue value = colorCatalogue().value(name);
    // A missing name, a value that is no string and a text QColor cannot parse all end as an
    // invalid colour, which callers test with isValid().
    return value.isString() ? QColor(value.toString()) : QColor();
}

QColor Palette::signalRed()
{
    // The choice between catalogue and fallback is made on first use and then kept.
    static const QColor color = [] {
        QColor named = namedColor(QStringLiteral("SignalRed"));
        // A missing catalogue must not leave the recording signals invisible.
        return named.isValid() ? named : QColor(0xE8, 0x35, 0x2B);
    }();
    return color;
}

QColor Palette::red()
{
    static const QColor color(0xFF, 0x45, 0x3A);
    return color;
}

QColor Palette::orange()
{
    static const QColor color(0xFF, 0x9F, 0x0A);
    return color;
}

QColor Palette::green()
{
    static const QColor color(0x30, 0xD1, 0x58);
    return color;
}

QColor Palette::stopButtonRed()
{
    static const QColor color(0xB3, 0x26, 0x1E);
    return color;
}

QColor Palette::yellow()
{
    static const QColor color(0xFF, 0xD6, 0x0A);
    return color;
}

QColor Palette::accent()
{
    // The palette needs a running GUI application; without one, a fixed blue stands in. Nothing is
    // cached here, so a later call sees a changed palette.
    if (qGuiApp)
        return QGuiApplication::palette().color(QPalette::Highlight);
    return QColor(0x35, 0x84, 0xE4);
}

} // namespace corvella

namespace corvella {

QString Palette::monospaceFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

} // namespace corvella
