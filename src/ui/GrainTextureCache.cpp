/*
 * Makes and keeps images of random white dots, one per pixel size. A request is handed to the
 * serial queue, where the size in points becomes a whole-pixel key, the map is searched and, on a
 * miss, the image is drawn and stored. The map is touched only on that queue, so it needs no lock.
 * Drawing uses no shared state.
 */
#include "ui/GrainTextureCache.h"

#include "support/Product.h"
#include "ui/SplitMix64.h"

#include <cmath>
#include <cstring>

namespace corvella {

GrainTextureCache &GrainTextureCache::shared()
{
    // Allocated and never deleted, so the cache outlives every static object that might still use
    // it at exit.
    static auto *cache = new GrainTextureCache;
    return *cache;
}

GrainTextureCache::GrainTextureCache()
    : m_queue(QString::fromLatin1(Product::kBundleIdentifier) + QStringLiteral(".grain-texture"))
{
}

Task<std::optional<QImage>> GrainTextureCache::cachedTexture(double width, double height,
                                                             double scale)
{
    co_return co_await awaitCallback<std::optional<QImage>>(
        [this, width, height, scale](const Completion<std::optional<QImage>> &done) {
            m_queue.async(
                [this, width, height, scale, done] { done(lookUp(width, height, scale)); });
        });
}

std::optional<QImage> GrainTextureCache::lookUp(double width, double height, double scale)
{
    if (!std::isfinite(width) || !std::isfinite(height) || !std::isfinite(scale))
        return std::nullopt;
    // Rounds up and keeps at least one pixel: 100.5 points at scale 1.5 are 150.75, hence 151
    // pixels, and 0 becomes 1.
    const auto pixels = [](double value) {
        const double rounded = std::ceil(value);
        // Keeps the conversion defined; such sizes are refused by makeTexture anyway.
        if (rounded >= double(kMaximumPixels))
            return kMaximumPixels;
        return std::max<std::int64_t>(1, std::int64_t(rounded));
    };
    const GrainTextureKey key{pixels(width * scale), pixels(height * scale)};
    if (auto found = m_images.constFind(key); found != m_images.cend())
        return *found;
    std::optional<QImage> image = makeTexture(key.widthPixels, key.heightPixels);
    // A failure is not stored, so the same size is tried again on the next request.
    if (!image)
        return std::nullopt;
    // At 16 entries the whole map is emptied instead of tracking use. Images already handed out
    // stay valid, since QImage shares its data by reference count.
    if (m_images.size() >= kMaximumCount)
        m_images.clear();
    m_images.insert(key, *image);
    return image;
}

std::int64_t GrainTextureCache::dotCount(std::int64_t widthPixels, std::int64_t heightPixels)
{
    const std::int64_t n = widthPixels * heightPixels;
    // 100 × 100 pixels give 10000 / 18 = 555 dots; anything under 18 pixels still gets one.
    return n >= 18 ? n / 18 : 1;
}

std::optional<QImage> GrainTextureCache::makeTexture(std::int64_t widthPixels,
                                                     std::int64_t heightPixels)
{
    const std::int64_t w = widthPixels;
    const std::int64_t h = heightPixels;
    // The sides are checked before their product: with both at most 2^26, the product is at most
    // 2^52 and cannot overflow.
    if (w < 1 || h < 1 || w > kMaximumPixels || h > kMaximumPixels || w * h > kMaximumPixels)
        return std::nullopt;
    // Non-premultiplied RGBA with bytes in the order red, green, blue, alpha.
    QImage image(int(w), int(h), QImage::Format_RGBA8888);
    if (image.isNull())
        return std::nullopt;
    const std::int64_t bytesPerRow = 4 * w;
    if (image.bytesPerLine() != bytesPerRow)
        return std::nullopt;
    uchar *bytes = image.bits();
    // QImage leaves new pixels uninitialised, so the transparent background has to be written.
    std::memset(bytes, 0, size_t(bytesPerRow * h));

    // The width sits in the upper half, so 100 × 200 and 200 × 100 start from different seeds.
    SplitMix64 generator((std::uint64_t(w) << 32) ^ std::uint64_t(h) ^ 0x434F525645ull);
    const std::int64_t dots = dotCount(w, h);
    for (std::int64_t i = 0; i < dots; ++i) {
        // The draws must stay in the order x, y, alpha, or the same size yields a different
        // picture. A pixel hit twice keeps the later alpha.
        const std::uint64_t x = generator.below(std::uint64_t(w));
        const std::uint64_t y = generator.below(std::uint64_t(h));
        const std::uint8_t alpha = std::uint8_t(64 + generator.byteBelow(192));
        uchar *pixel = bytes + y * std::uint64_t(bytesPerRow) + 4 * x;
        pixel[0] = 255;
        pixel[1] = 255;
        pixel[2] = 255;
        pixel[3] = alpha;
    }
    return image;
}

int GrainTextureCache::count()
{
    int result = 0;
    m_queue.sync([&] { result = int(m_images.size()); });
    return result;
}

} // namespace corvella
