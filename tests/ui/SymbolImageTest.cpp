// The views' symbols: each drawn at the asked size in the asked colour alone, from one icon per
// symbol whatever the colours and sizes asked before; unknown names draw nothing.

#include "ui/SymbolImageProvider.h"

#include <QColor>
#include <QImage>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

// Whether the image has coverage and every covered pixel is the colour.
bool tintedOnly(const QImage &image, const QColor &color)
{
    int covered = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 128)
                continue;
            ++covered;
            const QColor opaque = QColor::fromRgb(image.pixel(x, y)).toRgb();
            if (std::abs(opaque.red() - color.red()) > 4 ||
                std::abs(opaque.green() - color.green()) > 4 ||
                std::abs(opaque.blue() - color.blue()) > 4)
                return false;
        }
    }
    return covered > 0;
}

} // namespace

TEST(SymbolImage, DrawsEachSymbolAtTheSizeInTheColourAskedWhateverWasAskedBefore)
{
    struct Case {
        const char *symbol;
        QColor color;
        QSize size;
    };
    for (const Case &c :
         {Case{"folder", QColor(Qt::red), {16, 16}}, Case{"folder", QColor(Qt::blue), {32, 32}},
          Case{"mic.fill", QColor(0x20, 0xa0, 0x40), {24, 24}},
          Case{"mic.fill", QColor(Qt::white), {16, 16}},
          Case{"stop.fill", QColor(Qt::black), {20, 20}}}) {
        SCOPED_TRACE(c.symbol);
        const QImage image = SymbolImageProvider::render(c.symbol, c.color, c.size);
        ASSERT_EQ(image.size(), c.size);
        EXPECT_TRUE(tintedOnly(image.convertToFormat(QImage::Format_ARGB32), c.color));
    }
    EXPECT_TRUE(SymbolImageProvider::render("no.such.symbol", Qt::red, {16, 16}).isNull());
    EXPECT_TRUE(SymbolImageProvider::render("folder", Qt::red, {0, 0}).isNull());
}
