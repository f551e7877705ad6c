/*
 * Checks the grain texture from its random numbers up to its cache. The generator is held to known
 * values and bounds first, because the texture's bytes depend on its draws. Textures are then
 * examined pixel by pixel and by a digest of their bytes, which must be the same in every run. The
 * cache tests wait for each asynchronous request before making the next, so the count they read is
 * settled. They cover rounding, sharing, emptying when full, and sizes that are refused.
 */
#include "support/TestUtil.h"
#include "ui/GrainTextureCache.h"
#include "ui/SplitMix64.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvella;

namespace {

struct Specks {
    int lit = 0;
    // Starts true and is only ever cleared, so one bad pixel decides for the whole image.
    bool allWhiteWithAlphaInRange = true;
};

// Reads four bytes a pixel in the order red, green, blue, alpha, so it holds only for
// Format_RGBA8888. Rows are fetched through constScanLine(), which allows for padding at their
// ends.
Specks specksOf(const QImage &image)
{
    Specks result;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const uchar *pixel = row + 4 * x;
            // Only a pixel with all four bytes zero is empty. One with colour but no alpha is
            // counted and then fails the check below.
            if (pixel[3] == 0 && pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0)
                continue;
            ++result.lit;
            if (pixel[0] != 255 || pixel[1] != 255 || pixel[2] != 255 || pixel[3] < 64)
                result.allWhiteWithAlphaInRange = false;
        }
    }
    return result;
}

// Hashes the whole buffer, including any padding at the end of a row. At four bytes a pixel there
// is none.
QByteArray digest(const QImage &image)
{
    return QCryptographicHash::hash(
               QByteArrayView(reinterpret_cast<const char *>(image.constBits()),
                              image.sizeInBytes()),
               QCryptographicHash::Sha256)
        .toHex();
}

} // namespace

TEST(SplitMix64, ProducesThePublishedStreamForSeedZero)
{
    SplitMix64 generator(0);
    EXPECT_EQ(generator.next(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(generator.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(generator.next(), 0x06C45D188009454Full);
}

TEST(SplitMix64, BoundedDrawsStayBelowTheirBound)
{
    // A fixed seed makes the 10000 rounds the same in every run, so a failure can be repeated.
    SplitMix64 generator(42);
    for (int i = 0; i < 10000; ++i) {
        EXPECT_LT(generator.below(7), 7u);
        EXPECT_LT(generator.byteBelow(192), 192u);
    }
}

TEST(GrainTexture, A200By100TextureHas1111WhiteSpecksAndTheSameBytesEveryRun)
{
    // 200 x 100 is 20000 pixels, so 1111 is about one speck for every 18.
    EXPECT_EQ(GrainTextureCache::dotCount(200, 100), 1111);
    const auto first = GrainTextureCache::makeTexture(200, 100);
    const auto second = GrainTextureCache::makeTexture(200, 100);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), QSize(200, 100));
    EXPECT_EQ(first->format(), QImage::Format_RGBA8888);
    EXPECT_EQ(first->bytesPerLine(), 800);

    const Specks specks = specksOf(*first);
    EXPECT_TRUE(specks.allWhiteWithAlphaInRange);
    // Later specks may land on earlier ones, so a few of the 1111 overlap.
    EXPECT_LE(specks.lit, 1111);
    // Allows for fewer than 80 overlaps. The exact number is 24, as the 1087 lit pixels below
    // show: 1111 - 1087.
    EXPECT_GT(specks.lit, 1111 - 80);

    EXPECT_EQ(digest(*first), digest(*second));
    // The digest of the same texture made by a separate reference script of the generator, its
    // seed and its draws: it pins the bytes across builds and runs.
    EXPECT_EQ(digest(*first),
              QByteArray("e4be528477781c9eddddce0d00540a1cd055260d71366e033d68f6720fff08d4"));
    EXPECT_EQ(specks.lit, 1087);
}

TEST(GrainTexture, DifferentSizesGiveDifferentPatterns)
{
    const auto wide = GrainTextureCache::makeTexture(201, 100);
    const auto tall = GrainTextureCache::makeTexture(200, 101);
    ASSERT_TRUE(wide && tall);
    // Both are cut to the same 200 x 100 pixels, so the digests differ because of the pattern and
    // not merely the size.
    EXPECT_NE(digest(wide->copy(0, 0, 200, 100)), digest(tall->copy(0, 0, 200, 100)));
}

TEST(GrainTextureCache, AZeroSizeGetsAOneByOneTextureWithOneSpeck)
{
    GrainTextureCache cache;
    // Zero times the scale of 2 is still zero; the size is raised to one pixel each way, so the
    // caller gets an image and not a failure.
    const auto texture = test::waitFor(cache.cachedTexture(0, 0, 2));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->size(), QSize(1, 1));
    EXPECT_EQ(specksOf(*texture).lit, 1);
}

TEST(GrainTextureCache, ASizeThatIsNotFiniteGetsNoTexture)
{
    GrainTextureCache cache;
    const double inf = std::numeric_limits<double>::infinity();
    // Width, height and scale are each tried with a value that is not finite. The count of 0 shows
    // that a refusal leaves no entry behind.
    EXPECT_FALSE(test::waitFor(cache.cachedTexture(inf, 10, 1)));
    EXPECT_FALSE(test::waitFor(cache.cachedTexture(10, std::nan(""), 1)));
    EXPECT_FALSE(test::waitFor(cache.cachedTexture(10, 10, inf)));
    EXPECT_EQ(cache.count(), 0);
}

TEST(GrainTextureCache, RoundsPointSizesUpToWholePixels)
{
    GrainTextureCache cache;
    const auto texture = test::waitFor(cache.cachedTexture(10.2, 10.2, 1));
    ASSERT_TRUE(texture);
    // 10.2 at scale 1 needs 11 pixels; rounding to the nearest would give 10 and leave an edge
    // uncovered.
    EXPECT_EQ(texture->size(), QSize(11, 11));
}

TEST(GrainTextureCache, TwoOverlaysOfOneSizeShareOneTexture)
{
    GrainTextureCache cache;
    const auto first = test::waitFor(cache.cachedTexture(100, 50, 2));
    const auto second = test::waitFor(cache.cachedTexture(100, 50, 2));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->size(), QSize(200, 100));
    // Equal cache keys mean that both QImages share the same data; two textures made separately
    // would have equal bytes but different keys.
    EXPECT_EQ(first->cacheKey(), second->cacheKey());
    EXPECT_EQ(cache.count(), 1);
}

TEST(GrainTextureCache, TheSeventeenthSizeEmptiesTheCacheAndStaysAlone)
{
    GrainTextureCache cache;
    for (int size = 1; size <= 16; ++size)
        ASSERT_TRUE(test::waitFor(cache.cachedTexture(size, size, 1)));
    EXPECT_EQ(cache.count(), 16);
    // A size already held is a hit and changes nothing.
    ASSERT_TRUE(test::waitFor(cache.cachedTexture(3, 3, 1)));
    EXPECT_EQ(cache.count(), 16);

    // Sixteen sizes are the most it holds. The next new one clears them all and is then stored, so
    // the count is 1, not 16 or 17.
    ASSERT_TRUE(test::waitFor(cache.cachedTexture(17, 17, 1)));
    EXPECT_EQ(cache.count(), 1);
}

TEST(GrainTextureCache, RefusesSizesTooLargeToAllocateAndKeepsTheCacheAsItWas)
{
    GrainTextureCache cache;
    ASSERT_TRUE(test::waitFor(cache.cachedTexture(4, 4, 1)));
    // Each side is 2e9 pixels, which still fits a 32-bit int, but at four bytes a pixel the image
    // would need 1.6e19 bytes, more than a signed 64-bit size can hold.
    EXPECT_FALSE(test::waitFor(cache.cachedTexture(1e9, 1e9, 2)));
    EXPECT_EQ(cache.count(), 1);
}
