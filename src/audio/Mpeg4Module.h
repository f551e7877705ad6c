#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvella {

// The AAC encoder and the MPEG-4 remux live in a module of their own, loaded when a file first
// needs them: FFmpeg's libraries bring dozens of codec libraries whose symbols the dynamic
// loader would otherwise resolve before the program's first line. Program and module are built
// together, so the boundary is plain C++; the module exports one table under `kEntryName`.
namespace Mpeg4Module {

inline constexpr const char *kFileName = "libcorvella-mpeg4.so";
inline constexpr const char *kEntryName = "corvella_mpeg4_module";
// Bumped with any change of the types below.
inline constexpr uint32_t kInterfaceVersion = 2;

// AAC into fragmented MPEG-4, each fragment of about a second on disk as soon as it is made.
// The file's writing thread.
class Encoder {
public:
    virtual ~Encoder() = default;
    // Non-interleaved float frames; the problem on failure.
    virtual std::optional<QString> write(const float *const *channels, uint32_t frames) = 0;
    // Encodes what is left and writes the last fragment and the file's end; called once. The
    // problem when that fails.
    virtual std::optional<QString> complete() = 0;
    virtual int64_t framesEncoded() const = 0;
};

struct EncoderSettings {
    uint32_t channels = 0;
    int sampleRate = 0;
    int bitRate = 0;
    // FFmpeg's AAC encoder options as `key=value:key=value`, over the module's own choice (to
    // compare them); an option the encoder does not know fails the open.
    QString encoderOptions;
};

// Why opening failed: FFmpeg's error code (or a four-character code) and the description.
struct OpenFailure {
    int32_t code = 0;
    QString description;
};

struct Functions {
    uint32_t interfaceVersion;
    // The encoder writing a new file at `path`, or null with `failure` filled in.
    Encoder *(*openEncoder)(const QString &path, const EncoderSettings &settings,
                            OpenFailure *failure);
    // See remuxToPlainMpeg4.
    std::optional<QString> (*remux)(const QString &from, const QString &to,
                                    std::optional<int64_t> frames, int rate);
};

// The module's table, loading it on first use (any thread), or null with the reason, in words
// a user can act on, in `problem`.
const Functions *load(QString *problem = nullptr);

// Loads the module on the thread pool, so that the first M4A recording does not wait for it.
void loadInBackground();

// Where `load` looks for the module: `kFileName` unless changed (tests name a missing one).
void setFileName(const QString &fileName);

} // namespace Mpeg4Module

} // namespace corvella
