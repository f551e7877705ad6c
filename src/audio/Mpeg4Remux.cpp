/*
 * Tells fragmented MPEG-4 files from plain ones by walking their top-level boxes, and passes the
 * rewriting into a plain file to the loaded module, whose loading problem is returned if there is
 * none.
 */
#include "audio/Mpeg4Remux.h"

#include "audio/Mpeg4Module.h"

#include <array>
#include <cstring>
#include <unistd.h>

namespace corvella {

namespace {

uint64_t bigEndian(const unsigned char *bytes, int count)
{
    uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

} // namespace

std::optional<QString> remuxToPlainMpeg4(const QString &from, const QString &to,
                                         std::optional<int64_t> frames, int rate)
{
    QString problem;
    const Mpeg4Module::Functions *module = Mpeg4Module::load(&problem);
    if (!module)
        return problem;
    return module->remux(from, to, frames, rate);
}

bool isFragmentedMpeg4(int descriptor)
{
    off_t offset = 0;
    bool sawIndex = false;
    for (int boxes = 0; boxes < 100000; ++boxes) {
        // Zeroed each time, since a read near the end of the file may fill only part of it.
        std::array<unsigned char, 16> header{};
        if (::pread(descriptor, header.data(), header.size(), offset) < 8)
            return false;
        uint64_t size = bigEndian(header.data(), 4);
        const char *type = reinterpret_cast<const char *>(header.data() + 4);
        if (size == 1)
            size = bigEndian(header.data() + 8, 8);
        if (std::memcmp(type, "moov", 4) == 0)
            sawIndex = true;
        // A fragment counts only after the index: moov then moof gives true, moof first gives
        // false.
        if (std::memcmp(type, "moof", 4) == 0)
            return sawIndex;
        // A size below the 8-byte header, zero included, would not lead past this box, so the walk
        // ends.
        if (size < 8)
            return false;
        offset += off_t(size);
    }
    return false;
}

} // namespace corvella
