#pragma once

#include "support/SerialQueue.h"
#include "support/Task.h"

#include <QHash>
#include <QImage>

#include <cstdint>
#include <optional>

namespace corvella {

struct GrainTextureKey {
    std::int64_t widthPixels = 0;
    std::int64_t heightPixels = 0;
    bool operator==(const GrainTextureKey &) const = default;
};

inline size_t qHash(const GrainTextureKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.widthPixels, key.heightPixels);
}

// The speckle textures of the console's grain, one per pixel size, generated once and shared by
// every overlay of that size. Its state lives on a serial queue of its own, so two overlays of
// one size never generate the same texture twice.
class GrainTextureCache {
public:
    static constexpr int kMaximumCount = 16;
    // Larger textures are refused rather than allocated (about 64 megapixels).
    static constexpr std::int64_t kMaximumPixels = std::int64_t(1) << 26;

    static GrainTextureCache &shared();

    GrainTextureCache();
    GrainTextureCache(const GrainTextureCache &) = delete;
    GrainTextureCache &operator=(const GrainTextureCache &) = delete;

    // The texture for a size in points at a scale in pixels per point; nothing for sizes that
    // are not finite. Main thread (resumes there).
    Task<std::optional<QImage>> cachedTexture(double width, double height, double scale);

    // White specks of alpha 64 … 255 on transparency, about one per 18 pixels; the same bytes for
    // the same size on every run. Nothing when the size cannot be allocated. Any thread.
    static std::optional<QImage> makeTexture(std::int64_t widthPixels, std::int64_t heightPixels);
    // The number of specks drawn into a texture of that size. Any thread.
    static std::int64_t dotCount(std::int64_t widthPixels, std::int64_t heightPixels);

    // How many textures are held (tests). Any thread but the cache's queue.
    int count();

private:
    std::optional<QImage> lookUp(double width, double height, double scale);

    SerialQueue m_queue;
    QHash<GrainTextureKey, QImage> m_images; // only on m_queue
};

} // namespace corvella
