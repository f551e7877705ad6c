/*
 * Scans one folder for recordings by file name and brings each unfinished one into a state where
 * its headers match its audio. Names are collected and sorted first; each is then opened relative
 * to the folder's descriptor, checked, locked and passed to the routine for its suffix. WAV and
 * AIFF are patched where they lie: the chunk list gives the audio's start and claimed size, and
 * the size fields are rewritten when more whole frames are on disk. M4A is remuxed into a
 * temporary file that replaces the original by rename. A file that needs nothing and one whose
 * repair fails both yield false and stay out of the result.
 */
#include "engine/UnfinishedRecordings.h"

#include "audio/Mpeg4Remux.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <array>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella {

namespace {

// "Recording 2026-12-19 at 03.04.05.wav", "… (2).wav": the names the recorder gives.
const QRegularExpression &recordingName()
{
    // Built on the first call and shared by later ones. The anchors matter: a leftover
    // "….m4a.remux.m4a" from repairMpeg4 does not match, so it is not taken for a recording.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^Recording \d{4}-\d{2}-\d{2} at \d{2}\.\d{2}\.\d{2}( \(\d+\))?\.(wav|aiff|m4a)$)"));
    return pattern;
}

// Owns one file descriptor and closes it on every return path. Copying is deleted because two
// owners would close the same number twice. In repair, this close also ends the lock taken on the
// recording.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

uint32_t readLittle32(const unsigned char *p)
{
    // Assembled byte by byte, so neither the machine's byte order nor the alignment of `p`
    // matters: EC 03 00 00 gives 1004.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t readBig32(const unsigned char *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint16_t readBig16(const unsigned char *p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

void putLittle32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void putBig32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * (3 - i)));
}

bool writeAt(int fd, const unsigned char *bytes, size_t count, off_t offset)
{
    // A short write counts as a failure, like an error. The offset is explicit, so the
    // descriptor's file position plays no part.
    return ::pwrite(fd, bytes, count, offset) == ssize_t(count);
}

struct Chunk {
    std::array<char, 4> id{};
    uint64_t offset = 0; // of the chunk's header
    uint32_t size = 0;
};

// The chunks of a RIFF or IFF file after its 12-byte header, as far as they lie in `header`.
std::vector<Chunk> chunksIn(const std::vector<unsigned char> &header, bool bigEndian)
{
    std::vector<Chunk> chunks;
    // Starts behind the form id, its size and the form type (4 bytes each). The cap of 16 ends the
    // walk whatever sizes the chunks claim.
    for (size_t at = 12; at + 8 <= header.size() && chunks.size() < 16;) {
        Chunk chunk;
        std::memcpy(chunk.id.data(), header.data() + at, 4);
        chunk.offset = at;
        chunk.size =
            bigEndian ? readBig32(header.data() + at + 4) : readLittle32(header.data() + at + 4);
        chunks.push_back(chunk);
        // The audio chunk ends the list: its size may be out of date, so stepping over it could
        // land in the middle of samples.
        if (std::memcmp(chunk.id.data(), "data", 4) == 0 ||
            std::memcmp(chunk.id.data(), "SSND", 4) == 0)
            break;
        // Chunks start at even offsets, and the pad byte is not part of the size: a size of 5
        // advances by 8 + 5 + 1 = 14.
        at += 8 + chunk.size + (chunk.size & 1);
    }
    return chunks;
}

// Gives the first chunk with this id. The pointer leads into `chunks` and is valid only as long as
// that vector is alive and unchanged.
const Chunk *find(const std::vector<Chunk> &chunks, const char *id)
{
    for (const Chunk &chunk : chunks)
        if (std::memcmp(chunk.id.data(), id, 4) == 0)
            return &chunk;
    return nullptr;
}

std::vector<unsigned char> readHeader(int fd)
{
    // Chunks that begin beyond these 4096 bytes are not found. A failed read gives an empty
    // vector, which the callers' minimum lengths reject.
    std::vector<unsigned char> header(4096);
    const ssize_t n = ::pread(fd, header.data(), header.size(), 0);
    header.resize(n > 0 ? size_t(n) : 0);
    return header;
}

// Whether a chunk header (four printable characters and a size that fits) is at `offset`.
bool chunkAt(int fd, uint64_t offset, uint64_t fileSize, bool bigEndian)
{
    std::array<unsigned char, 8> header{};
    if (offset + 8 > fileSize || ::pread(fd, header.data(), 8, off_t(offset)) != 8)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (header[i] < 0x20 || header[i] > 0x7E)
            return false;
    const uint32_t size =
        bigEndian ? readBig32(header.data() + 4) : readLittle32(header.data() + 4);
    // The sum is done in 64 bits because `offset` is, so a huge claimed size cannot wrap round and
    // seem to fit.
    return offset + 8 + size <= fileSize;
}

// The audio bytes on disk from `start` to the end of the file, in whole frames, when a header
// claims fewer (`claimed`) and no chunk follows what it claims: the recorder writes its audio
// chunk last, and another program's file may have chunks after it.
std::optional<uint64_t> audioBehindHeader(int fd, uint64_t fileSize, uint64_t start,
                                          uint64_t claimed, uint32_t frameBytes, bool bigEndian)
{
    if (frameBytes == 0 || fileSize < start)
        return std::nullopt;
    // Integer division drops a frame that was only partly written: a 1050-byte file with audio
    // from 44 and 4-byte frames has 1006 bytes, of which 1004 count.
    const uint64_t onDisk = (fileSize - start) / frameBytes * frameBytes;
    // A header that already covers the audio needs no repair, and audio too long for a 32-bit size
    // field is left alone. A following chunk would start behind the pad byte of an odd claim.
    if (onDisk <= claimed || onDisk > 0xFFFFFFFFull - 64 ||
        chunkAt(fd, start + claimed + (claimed & 1), fileSize, bigEndian))
        return std::nullopt;
    return onDisk;
}

bool repairWave(int fd, uint64_t fileSize)
{
    const std::vector<unsigned char> header = readHeader(fd);
    // 44 bytes is the smallest header with audio behind it: 12 for RIFF, 8 + 16 for "fmt " and 8
    // for the "data" header.
    if (header.size() < 44 || std::memcmp(header.data(), "RIFF", 4) != 0 ||
        std::memcmp(header.data() + 8, "WAVE", 4) != 0)
        return false;
    const auto chunks = chunksIn(header, false);
    const Chunk *format = find(chunks, "fmt ");
    const Chunk *data = find(chunks, "data");
    if (!format || !data || format->size < 16 || format->offset + 24 > header.size())
        return false;
    // The frame size is the 16-bit field at byte 12 of the format body; the mask drops the bits
    // per sample read along with it. For 16-bit stereo, 0x00100004 becomes 4.
    const uint32_t frameBytes = readLittle32(header.data() + format->offset + 8 + 12) & 0xFFFF;
    const uint64_t start = data->offset + 8;
    const auto onDisk = audioBehindHeader(fd, fileSize, start, data->size, frameBytes, false);
    if (!onDisk)
        return false;
    std::array<unsigned char, 4> size{};
    putLittle32(size.data(), uint32_t(*onDisk));
    std::array<unsigned char, 4> riff{};
    // The RIFF size leaves out its own first 8 bytes: audio from 44 with 1004 bytes gives 1040 for
    // a file of 1048.
    putLittle32(riff.data(), uint32_t(start + *onDisk - 8));
    // The partial frame is cut off before the sizes are written, so that they match the file's
    // end. The first step that fails stops the rest, and success is reported only after the sync.
    return ::ftruncate(fd, off_t(start + *onDisk)) == 0 &&
           writeAt(fd, size.data(), 4, off_t(data->offset + 4)) && writeAt(fd, riff.data(), 4, 4) &&
           ::fsync(fd) == 0;
}

bool repairAiff(int fd, uint64_t fileSize)
{
    const std::vector<unsigned char> header = readHeader(fd);
    if (header.size() < 54 || std::memcmp(header.data(), "FORM", 4) != 0 ||
        std::memcmp(header.data() + 8, "AIFF", 4) != 0)
        return false;
    const auto chunks = chunksIn(header, true);
    const Chunk *common = find(chunks, "COMM");
    const Chunk *sound = find(chunks, "SSND");
    if (!common || !sound || common->size < 18 || sound->size < 8 ||
        common->offset + 8 + 8 > header.size() || sound->offset + 16 > header.size())
        return false;
    const unsigned char *comm = header.data() + common->offset + 8;
    // Channels times bytes per sample, with the bits rounded up to whole bytes: 24-bit stereo
    // gives 2 * (31 / 8) = 6.
    const uint32_t frameBytes = uint32_t(readBig16(comm)) * ((readBig16(comm + 6) + 7u) / 8u);
    const uint32_t dataOffset = readBig32(header.data() + sound->offset + 8);
    // The samples lie behind the 8-byte chunk header, the two 4-byte fields for offset and block
    // size, and the offset itself. The chunk's size counts all but the header, hence the
    // subtraction in the call below.
    const uint64_t start = sound->offset + 16 + dataOffset;
    const auto onDisk =
        audioBehindHeader(fd, fileSize, start, sound->size - 8 - dataOffset, frameBytes, true);
    if (!onDisk)
        return false;
    std::array<unsigned char, 4> frames{};
    // AIFF also stores the number of frames, in COMM, so three fields must agree here where WAV
    // has two.
    putBig32(frames.data(), uint32_t(*onDisk / frameBytes));
    std::array<unsigned char, 4> ssnd{};
    putBig32(ssnd.data(), uint32_t(8 + dataOffset + *onDisk));
    // Odd audio gets a pad byte, which FORM counts and SSND does not: 603 bytes end at start +
    // 604. The truncation below also adds that byte if the file lacks it.
    const uint64_t end = start + *onDisk + (*onDisk & 1);
    std::array<unsigned char, 4> form{};
    putBig32(form.data(), uint32_t(end - 8));
    return ::ftruncate(fd, off_t(end)) == 0 &&
           writeAt(fd, frames.data(), 4, off_t(common->offset + 8 + 2)) &&
           writeAt(fd, ssnd.data(), 4, off_t(sound->offset + 4)) &&
           writeAt(fd, form.data(), 4, 4) && ::fsync(fd) == 0;
}

QString descriptorPath(int fd)
{
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// Remuxes through the descriptors, so that no name in the folder is followed, and puts the
// plain file in place with one rename.
bool repairMpeg4(int folder, int fd, const QByteArray &name)
{
    // A file that is already plain stops here, so a finished recording is not rewritten.
    if (!isFragmentedMpeg4(fd))
        return false;
    // A temporary left by an interrupted run is removed first, since O_EXCL would otherwise make
    // the creation below fail.
    const QByteArray temporary = name + ".remux.m4a";
    ::unlinkat(folder, temporary.constData(), 0);
    Descriptor out(::openat(folder, temporary.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.valid())
        return false;
    // A result that tests false means the remux succeeded. The sync comes before the rename, so
    // the recording's name does not pass to data that is not on disk yet.
    const bool remuxed = !remuxToPlainMpeg4(descriptorPath(fd), descriptorPath(out.get())) &&
                         ::fsync(out.get()) == 0;
    // The rename replaces the original in one step; until then it is untouched, and on failure
    // only the temporary is deleted.
    if (remuxed && ::renameat(folder, temporary.constData(), folder, name.constData()) == 0)
        return true;
    ::unlinkat(folder, temporary.constData(), 0);
    return false;
}

bool repair(int folder, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(name);
    // O_NOFOLLOW refuses a symbolic link. O_NONBLOCK and O_NOCTTY keep the open from waiting on a
    // special file or adopting a terminal before the type is checked.
    Descriptor fd(::openat(folder, encoded.constData(),
                           O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    // Checked on the open descriptor, not the name, so the file examined is the one that gets
    // changed.
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_nlink != 1)
        return false;
    // A recording still being written is locked by its writer.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    const uint64_t size = uint64_t(info.st_size);
    if (name.endsWith(QLatin1String(".wav")))
        return repairWave(fd.get(), size);
    if (name.endsWith(QLatin1String(".aiff")))
        return repairAiff(fd.get(), size);
    return repairMpeg4(folder, fd.get(), encoded);
}

} // namespace

QStringList repairUnfinishedRecordings(const QUrl &folder)
{
    Descriptor directory(::open(QFile::encodeName(folder.toLocalFile()).constData(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid())
        return {};
    // The listing is complete before the first repair, because repairMpeg4 creates and renames
    // files in this same folder.
    QStringList names;
    // closedir closes the descriptor the stream was given, so the stream gets a duplicate and
    // `directory` stays open for the repairs.
    if (DIR *listing = ::fdopendir(::dup(directory.get()))) {
        // readdir is safe on a stream of this call's own; readdir_r is deprecated.
        while (const dirent *entry = ::readdir(listing)) { // NOLINT(concurrency-mt-unsafe)
            const QString name = QFile::decodeName(entry->d_name);
            if (recordingName().match(name).hasMatch())
                names.append(name);
        }
        ::closedir(listing);
    }
    names.sort();
    QStringList repaired;
    for (const QString &name : std::as_const(names))
        if (repair(directory.get(), name))
            repaired.append(name);
    return repaired;
}

} // namespace corvella
