#include "Signal.h"

#include "audio/AudioError.h"
#include "audio/AudioFile.h"
#include "audio/Mpeg4Module.h"
#include "audio/Mpeg4Remux.h"
#include "support/FileSizeLimit.h"
#include "support/KilledWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sndfile.h>

#include <QFileInfo>

#include <csignal>
#include <sys/resource.h>

using namespace corvella;
using namespace corvella::test;

namespace {

AudioFileSettings pcmSettings(bool bigEndian)
{
    AudioFileSettings s;
    s.formatID = AudioFileSettings::kFormatLinearPcm;
    s.sampleRate = 48000;
    s.channelCount = 2;
    s.bitDepth = 16;
    s.isFloat = false;
    s.isBigEndian = bigEndian;
    s.isNonInterleaved = false;
    return s;
}

AudioFileSettings aacSettings()
{
    AudioFileSettings s;
    s.formatID = AudioFileSettings::kFormatMpeg4Aac;
    s.sampleRate = 48000;
    s.channelCount = 2;
    s.encoderBitRate = 256000;
    return s;
}

// Two seconds of 1 kHz left and 2 kHz right, in the 4096-frame buffers the engine writes.
void writeTones(AudioFile &file, uint32_t seconds = 2,
                const std::function<void(uint64_t)> &progress = {})
{
    const uint32_t total = 48000 * seconds;
    for (uint32_t done = 0; done < total; done += 4096) {
        const uint32_t n = std::min<uint32_t>(4096, total - done);
        auto buffer = toneBuffer(48000, 2, n, 1000, 0.5f, done);
        auto right = toneBuffer(48000, 1, n, 2000, 0.25f, done);
        std::copy_n(right->floatChannelData()[0], n, buffer->floatChannelData()[1]);
        file.write(*buffer);
        if (progress)
            progress(done + n);
    }
}

struct Decoded {
    std::vector<float> left, right;
};

// Decodes any file to 48 kHz float with the ffmpeg program.
Decoded decodeWithFfmpeg(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
                 {"-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-ar", "48000", "-"});
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    Decoded out;
    const auto *samples = reinterpret_cast<const float *>(bytes.constData());
    for (qsizetype i = 0; i + 1 < bytes.size() / 4; i += 2) {
        out.left.push_back(samples[i]);
        out.right.push_back(samples[i + 1]);
    }
    return out;
}

QJsonObject probe(const QString &path)
{
    QProcess ffprobe;
    ffprobe.start("ffprobe",
                  {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", path});
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

void expectTones(const float *left, const float *right, size_t count, double tolerance)
{
    EXPECT_NEAR(toneAmplitude(left, count, 1000, 48000), 0.5, tolerance);
    EXPECT_NEAR(toneAmplitude(right, count, 2000, 48000), 0.25, tolerance);
    EXPECT_LT(toneAmplitude(left, count, 2000, 48000), 0.01);
    EXPECT_LT(toneAmplitude(right, count, 1000, 48000), 0.01);
}

struct PcmCase {
    const char *extension;
    bool bigEndian;
    int container;
    const char *magic;
};

} // namespace

TEST(AudioFile, WritesSixteenBitPcmInTheByteOrderOfItsContainer)
{
    const PcmCase cases[] = {{"wav", false, SF_FORMAT_WAV, "RIFF"},
                             {"aiff", true, SF_FORMAT_AIFF, "FORM"}};
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const QString path = dir.filePath(QStringLiteral("take.") + c.extension);
        {
            AudioFile file(QUrl::fromLocalFile(path), pcmSettings(c.bigEndian));
            EXPECT_EQ(file.url(), QUrl::fromLocalFile(path));
            writeTones(file);
        }
        SF_INFO info{};
        SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        ASSERT_TRUE(sf) << c.extension;
        EXPECT_EQ(info.samplerate, 48000);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.frames, 96000);
        EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.container);
        EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
        std::vector<float> interleaved(size_t(info.frames) * 2);
        sf_readf_float(sf, interleaved.data(), info.frames);
        sf_close(sf);
        std::vector<float> left, right;
        for (size_t i = 0; i < interleaved.size(); i += 2) {
            left.push_back(interleaved[i]);
            right.push_back(interleaved[i + 1]);
        }
        expectTones(left.data(), right.data(), left.size(), 0.001);

        QFile raw(path);
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        EXPECT_TRUE(bytes.startsWith(c.magic));
        if (c.container == SF_FORMAT_AIFF)
            EXPECT_EQ(bytes.mid(8, 4), "AIFF"); // plain AIFF is big-endian; AIFC could swap
        else
            EXPECT_EQ(bytes.mid(8, 4), "WAVE");
    }
}

TEST(AudioFile, RoundsSixteenBitSamplesToTheNearestClipsWhatIsBeyondFullScaleAndSilencesNaN)
{
    const std::pair<float, int16_t> cases[] = {
        {0.0f, 0},
        {0.5f, 16384},
        {-0.5f, -16384},
        {1.0f, 32767},
        {-1.0f, -32768},
        {1.5f, 32767},
        {-1.5f, -32768},
        {1.4f / 32768, 1},
        {1.6f / 32768, 2},
        {-1.4f / 32768, -1},
        {-1.6f / 32768, -2},
        {0.999f, 32735},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 0},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    const auto frames = uint32_t(std::size(cases));
    auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 1), frames);
    buffer->setFrameLength(frames);
    for (uint32_t i = 0; i < frames; ++i)
        buffer->floatChannelData()[0][i] = cases[i].first;
    AudioFileSettings mono = pcmSettings(false);
    mono.channelCount = 1;
    QTemporaryDir dir;
    const QString path = dir.filePath("levels.wav");
    {
        AudioFile file(QUrl::fromLocalFile(path), mono);
        file.write(*buffer);
    }
    SF_INFO info{};
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    ASSERT_TRUE(sf);
    ASSERT_EQ(info.frames, frames);
    std::vector<int16_t> samples(frames);
    sf_readf_short(sf, samples.data(), frames);
    sf_close(sf);
    for (uint32_t i = 0; i < frames; ++i)
        EXPECT_EQ(samples[i], cases[i].second) << cases[i].first;
}

TEST(AudioFile, WritesAacAtTwoHundredFiftySixKilobitsInAPlainMpeg4File)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.m4a");
    {
        AudioFile file(QUrl::fromLocalFile(path), aacSettings());
        writeTones(file, 4);
    }
    const QJsonObject info = probe(path);
    const QJsonObject stream = info["streams"].toArray().at(0).toObject();
    EXPECT_EQ(stream["codec_name"].toString(), "aac");
    EXPECT_EQ(stream["sample_rate"].toString(), "48000");
    EXPECT_EQ(stream["channels"].toInt(), 2);
    EXPECT_NEAR(stream["bit_rate"].toString().toDouble(), 256000, 20000);
    EXPECT_TRUE(info["format"].toObject()["format_name"].toString().contains("mp4"));
    // Exactly the frames written: the edit list skips the encoder's priming and its padding.
    EXPECT_NEAR(info["format"].toObject()["duration"].toString().toDouble(), 4.0, 0.001);
    EXPECT_NEAR(stream["duration"].toString().toDouble(), 4.0, 1.0 / 48000);
    EXPECT_NEAR(stream["start_time"].toString().toDouble(), 0.0, 1.0 / 48000);

    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_FALSE(bytes.contains("moof")) << "the closed file is still fragmented";
    EXPECT_LT(bytes.indexOf("moov"), bytes.indexOf("mdat")) << "the index is not in front";
    EXPECT_FALSE(QFile::exists(path + ".remux.m4a"));

    const Decoded decoded = decodeWithFfmpeg(path);
    ASSERT_GE(decoded.left.size(), 3u * 48000);
    expectTones(decoded.left.data() + 48000, decoded.right.data() + 48000, 96000, 0.01);
    // The tone starts on the file's first frame, not a few milliseconds late.
    auto written = toneBuffer(48000, 1, 48000, 1000, 0.5f, 48000);
    double residual = 0;
    for (uint32_t i = 0; i < 48000; ++i)
        residual += std::pow(decoded.left[48000 + i] - written->floatChannelData()[0][i], 2);
    EXPECT_LT(decibels(std::sqrt(residual / 48000) / 0.5), -30.0);
}

namespace {

// Clicks (noise bursts dying away within a few milliseconds) after silence, twice a second
// from 0.25 s, in both channels.
std::shared_ptr<PcmBuffer> clicksAfterSilence(uint32_t seconds)
{
    const uint32_t frames = 48000 * seconds;
    auto buffer = PcmBuffer::create(*AudioFormat::standard(48000, 2), frames);
    buffer->setFrameLength(frames);
    for (uint32_t c = 0; c < 2; ++c)
        std::fill_n(buffer->floatChannelData()[c], frames, 0.0f);
    uint64_t noise = 0x9E3779B97F4A7C15ull * 5 + 1;
    for (uint32_t onset = 12000; onset + 24000 <= frames; onset += 24000) {
        for (uint32_t i = 0; i < 960; ++i) {
            noise ^= noise << 13;
            noise ^= noise >> 7;
            noise ^= noise << 17;
            const double white = double(noise >> 11) / double(1ull << 52) - 1.0;
            const auto sample = float(0.8 * std::exp(-double(i) / 64.0) * white);
            buffer->floatChannelData()[0][onset + i] = sample;
            buffer->floatChannelData()[1][onset + i] = sample;
        }
    }
    return buffer;
}

} // namespace

TEST(AudioFile, AnM4aPutsNoNoiseInTheSilenceBeforeAClick)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("clicks.m4a");
    constexpr uint32_t kSeconds = 10;
    const auto clicks = clicksAfterSilence(kSeconds);
    {
        AudioFile file(QUrl::fromLocalFile(path), aacSettings());
        for (uint32_t at = 0; at < clicks->frameLength(); at += 4096) {
            const uint32_t n = std::min<uint32_t>(4096, clicks->frameLength() - at);
            auto part = PcmBuffer::create(clicks->format(), n);
            part->setFrameLength(n);
            for (uint32_t c = 0; c < 2; ++c)
                std::copy_n(clicks->floatChannelData()[c] + at, n, part->floatChannelData()[c]);
            file.write(*part);
        }
    }
    const Decoded decoded = decodeWithFfmpeg(path);
    // ffmpeg decodes the last frame whole, past the edit list's end.
    ASSERT_GE(decoded.left.size(), size_t(clicks->frameLength()));
    const auto energy = [&](size_t from, size_t to) {
        double sum = 0;
        for (size_t i = from; i < to; ++i)
            sum += double(decoded.left[i]) * decoded.left[i] +
                   double(decoded.right[i]) * decoded.right[i];
        return sum;
    };
    // From 20 ms to 3 ms ahead of each onset (the last 3 ms, one short block, are masked by
    // the click itself) the file must stay 32 dB below the click's first 20 ms. Noise filled
    // in there by the encoder is heard before the click, over silence.
    for (size_t onset = 12000; onset + 24000 <= decoded.left.size(); onset += 24000) {
        const double ahead = energy(onset - 960, onset - 144);
        const double click = energy(onset, onset + 960);
        EXPECT_LT(10 * std::log10(std::max(ahead, 1e-30) / click), -32.0)
            << "before the click at " << double(onset) / 48000 << " s";
    }
}

TEST(AudioFile, WritesSixteenBitFlacAndOpusInOggThatDecodeToWhatWasWritten)
{
    AudioFileSettings flac;
    flac.formatID = AudioFileSettings::kFormatFlac;
    flac.sampleRate = 48000;
    flac.channelCount = 2;
    flac.bitDepth = 16;
    AudioFileSettings opus;
    opus.formatID = AudioFileSettings::kFormatOpus;
    opus.sampleRate = 48000;
    opus.channelCount = 2;
    opus.encoderBitRate = 160000;
    struct Case {
        const char *name;
        AudioFileSettings settings;
        const char *codec;
        const char *container;
        double tolerance;
    };
    const Case cases[] = {{"take.flac", flac, "flac", "flac", 0.001},
                          {"take.opus", opus, "opus", "ogg", 0.02}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        {
            AudioFile file(QUrl::fromLocalFile(path), c.settings);
            writeTones(file, 4);
            file.finish();
        }
        const QJsonObject info = probe(path);
        const QJsonObject stream = info["streams"].toArray().at(0).toObject();
        const QJsonObject format = info["format"].toObject();
        EXPECT_EQ(stream["codec_name"].toString(), c.codec);
        EXPECT_EQ(stream["sample_rate"].toString(), "48000");
        EXPECT_EQ(stream["channels"].toInt(), 2);
        EXPECT_EQ(format["format_name"].toString(), c.container);
        EXPECT_NEAR(format["duration"].toString().toDouble(), 4.0, 0.01);
        if (c.settings.formatID == AudioFileSettings::kFormatOpus)
            EXPECT_NEAR(format["bit_rate"].toString().toDouble(), 160000, 25000);
        else
            EXPECT_EQ(stream["bits_per_raw_sample"].toString(), "16");
        const Decoded decoded = decodeWithFfmpeg(path);
        EXPECT_NEAR(double(decoded.left.size()), 4.0 * 48000, 0.01 * 48000);
        ASSERT_GE(decoded.left.size(), 3u * 48000);
        expectTones(decoded.left.data() + 48000, decoded.right.data() + 48000, 96000, c.tolerance);
    }
}

TEST(AudioFile, WritesNaNAndInfinityAsSilenceInEveryFormat)
{
    AudioFileSettings flac = pcmSettings(false);
    flac.formatID = AudioFileSettings::kFormatFlac;
    AudioFileSettings opus = aacSettings();
    opus.formatID = AudioFileSettings::kFormatOpus;
    AudioFileSettings floatWav = pcmSettings(false);
    floatWav.bitDepth = 32;
    floatWav.isFloat = true;
    const std::pair<const char *, AudioFileSettings> cases[] = {{"take.wav", pcmSettings(false)},
                                                                {"float.wav", floatWav},
                                                                {"take.m4a", aacSettings()},
                                                                {"take.flac", flac},
                                                                {"take.opus", opus}};
    for (const auto &[name, settings] : cases) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        {
            AudioFile file(QUrl::fromLocalFile(path), settings);
            // A second of silence with every kind of non-finite sample in it, then a tone.
            auto silence = PcmBuffer::create(*AudioFormat::standard(48000, 2), 48000);
            silence->setFrameLength(48000);
            for (uint32_t c = 0; c < 2; ++c) {
                float *samples = silence->floatChannelData()[c];
                std::fill_n(samples, 48000, 0.0f);
                for (uint32_t i = 1000; i < 48000; i += 997)
                    samples[i] = (i / 997) % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                                 : (i / 997) % 3 == 1 ? std::numeric_limits<float>::infinity()
                                                      : -std::numeric_limits<float>::infinity();
            }
            file.write(*silence);
            writeTones(file, 1);
            file.finish();
        }
        const Decoded decoded = decodeWithFfmpeg(path);
        ASSERT_GE(decoded.left.size(), 2u * 48000 - 1024);
        float loudest = 0;
        for (size_t i = 0; i < 44000; ++i)
            loudest = std::max({loudest, std::fabs(decoded.left[i]), std::fabs(decoded.right[i])});
        EXPECT_LT(loudest, 0.001f) << "a click where the samples were not numbers";
        expectTones(decoded.left.data() + 60000, decoded.right.data() + 60000, 24000, 0.02);
    }
}

TEST(AudioFile, RefusesBuffersThatAreNotInItsProcessingFormat)
{
    QTemporaryDir dir;
    AudioFile file(QUrl::fromLocalFile(dir.filePath("take.wav")), pcmSettings(false));
    EXPECT_THROW(file.write(*toneBuffer(44100, 2, 100, 440, 0.1f)), AudioError);
    EXPECT_THROW(file.write(*toneBuffer(48000, 1, 100, 440, 0.1f)), AudioError);
}

TEST(AudioFile, FailsToOpenWithAReadableReason)
{
    QTemporaryDir dir;
    const std::pair<QString, AudioFileSettings> cases[] = {
        {dir.filePath("missing/folder/take.wav"), pcmSettings(false)},
        {dir.filePath("take.mp3"), pcmSettings(false)},
        {dir.filePath("take.wav"), aacSettings()},
    };
    for (const auto &[path, settings] : cases) {
        try {
            AudioFile file(QUrl::fromLocalFile(path), settings);
            ADD_FAILURE() << "opened " << path.toStdString();
        } catch (const AudioError &error) {
            EXPECT_FALSE(error.localizedDescription().isEmpty());
        }
    }
}

TEST(AudioFile, WithoutItsMpeg4ModuleAnM4aFailsToStartSayingWhyAndLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.m4a");
    const std::pair<const char *, QString> missing[] = {
        {"no such file", QStringLiteral("libcorvella-no-such-module.so")},
        {"a library that is not the module", QStringLiteral("libm.so.6")},
    };
    for (const auto &[name, module] : missing) {
        SCOPED_TRACE(name);
        Mpeg4Module::setFileName(module);
        try {
            AudioFile file(QUrl::fromLocalFile(path), aacSettings());
            ADD_FAILURE() << "started";
        } catch (const AudioError &error) {
            EXPECT_TRUE(error.localizedDescription().contains("MPEG-4 module could not be loaded"))
                << error.localizedDescription().toStdString();
            EXPECT_TRUE(error.localizedDescription().contains(module));
        }
        EXPECT_FALSE(QFile::exists(path));
        const auto remuxed = remuxToPlainMpeg4(dir.filePath("a.m4a"), dir.filePath("b.m4a"));
        ASSERT_TRUE(remuxed.has_value());
        EXPECT_TRUE(remuxed->contains("MPEG-4 module"));
        // Formats of other libraries are not held up.
        AudioFile wav(QUrl::fromLocalFile(dir.filePath("take.wav")), pcmSettings(false));
        writeTones(wav, 1);
    }
    // Found again, it is loaded again.
    Mpeg4Module::setFileName(QString::fromLatin1(Mpeg4Module::kFileName));
    {
        AudioFile file(QUrl::fromLocalFile(path), aacSettings());
        writeTones(file, 1);
    }
    EXPECT_NEAR(probe(path)["format"].toObject()["duration"].toString().toDouble(), 1.0, 0.001);
}

namespace {

uint64_t writeAndKill(const QString &path, const AudioFileSettings &settings, uint64_t killAfter)
{
    return test::writeInChildAndKill(killAfter, [&](const test::ReportWritten &report) {
        AudioFile file(QUrl::fromLocalFile(path), settings);
        writeTones(file, 60, report);
    });
}

} // namespace

TEST(AudioFile, AWavWhoseProcessWasKilledPlaysUpToItsLastSecond)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.wav");
    const uint64_t written = writeAndKill(path, pcmSettings(false), 3 * 48000);
    ASSERT_GE(written, 3u * 48000);

    SF_INFO info{};
    SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    ASSERT_TRUE(sf) << sf_strerror(nullptr);
    EXPECT_GE(uint64_t(info.frames), written - 48000);
    std::vector<float> interleaved(size_t(info.frames) * 2);
    EXPECT_EQ(sf_readf_float(sf, interleaved.data(), info.frames), info.frames);
    sf_close(sf);
    std::vector<float> left;
    for (size_t i = 0; i < interleaved.size(); i += 2)
        left.push_back(interleaved[i]);
    EXPECT_NEAR(toneAmplitude(left.data() + left.size() - 48000, 48000, 1000, 48000), 0.5, 0.01);
}

TEST(AudioFile, AnM4aWhoseProcessWasKilledLeavesADecodableFragmentedFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.m4a");
    const uint64_t written = writeAndKill(path, aacSettings(), 4 * 48000 + 24000);
    ASSERT_GE(written, 4u * 48000);

    const Decoded decoded = decodeWithFfmpeg(path);
    // Fragments of about a second: all but the last unfinished one are there.
    EXPECT_GE(decoded.left.size(), written - 2 * 48000);
    ASSERT_GE(decoded.left.size(), 2u * 48000);
    expectTones(decoded.left.data() + 24000, decoded.right.data() + 24000, 48000, 0.01);
}

namespace {

QString finishFailure(AudioFile &file)
{
    try {
        file.finish();
    } catch (const AudioError &error) {
        return error.localizedDescription();
    }
    return {};
}

struct FinishCase {
    const char *name;
    const char *fileName;
    AudioFileSettings settings;
    // Makes finishing fail; the path is the file's.
    std::function<std::optional<FileSizeLimit>(const QString &)> sabotage;
    const char *reason;
    double secondsKept; // at least, decoded
};

} // namespace

TEST(AudioFile, AFileThatCannotBeCompletedSaysSoAndKeepsWhatIsGood)
{
    const FinishCase cases[] = {
        {"the end of an M4A finds no room", "full.m4a", aacSettings(),
         [](const QString &path) { return std::optional<FileSizeLimit>(QFileInfo(path).size()); },
         "the file plays up to its last complete second", 2.5},
        {"the plain M4A cannot be written", "blocked.m4a", aacSettings(),
         [](const QString &path) {
             QDir().mkpath(path + ".remux.m4a");
             return std::optional<FileSizeLimit>();
         },
         "it stays in its fragmented form, which plays", 3.9},
        {"the removed folder cannot come back", "gone/take.wav", pcmSettings(false),
         [](const QString &path) {
             const QString folder = QFileInfo(path).absolutePath();
             QDir(folder).removeRecursively();
             QFile blocker(folder);
             blocker.open(QIODevice::WriteOnly);
             return std::optional<FileSizeLimit>();
         },
         "Its folder was removed and could not be created again.", 0},
    };
    for (const FinishCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(c.fileName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        AudioFile file(QUrl::fromLocalFile(path), c.settings);
        writeTones(file, 4);
        QString failure;
        {
            auto limit = c.sabotage(path);
            failure = finishFailure(file);
        }
        EXPECT_TRUE(failure.contains(c.reason)) << failure.toStdString();
        if (c.secondsKept > 0) {
            const Decoded decoded = decodeWithFfmpeg(path);
            EXPECT_GE(decoded.left.size(), size_t(c.secondsKept * 48000));
            ASSERT_GE(decoded.left.size(), 2u * 48000);
            expectTones(decoded.left.data() + 24000, decoded.right.data() + 24000, 48000, 0.01);
        }
    }
}

TEST(AudioFile, APcmFileThatFindsNoRoomSaysSoInTheSystemsWordsAndKeepsWhatIsWritten)
{
    for (const auto &[name, settings] :
         {std::pair{"full.wav", pcmSettings(false)}, std::pair{"full.aiff", pcmSettings(true)}}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        AudioFile file(QUrl::fromLocalFile(path), settings);
        writeTones(file, 2);
        QString failure;
        {
            FileSizeLimit limit(QFileInfo(path).size());
            try {
                writeTones(file, 2);
            } catch (const AudioError &error) {
                failure = error.localizedDescription();
            }
        }
        EXPECT_EQ(failure, QString::fromLocal8Bit(std::generic_category().message(EFBIG).c_str()));
        file.finish();
        EXPECT_GE(decodeWithFfmpeg(path).left.size(), 2u * 48000 - 4096);
    }
}

TEST(AudioFile, AFileWhoseFolderWasRemovedWhileWritingIsPutBackWhole)
{
    for (const auto &[name, settings] :
         {std::pair{"take.wav", pcmSettings(false)}, std::pair{"take.aiff", pcmSettings(true)},
          std::pair{"take.m4a", aacSettings()}}) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        const QString folder = dir.filePath("Recordings");
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        AudioFile file(QUrl::fromLocalFile(path), settings);
        writeTones(file, 2);
        ASSERT_TRUE(QDir(folder).removeRecursively());
        writeTones(file, 2);
        EXPECT_EQ(finishFailure(file), QString());
        ASSERT_TRUE(QFileInfo(path).isFile());
        const Decoded decoded = decodeWithFfmpeg(path);
        // The decoder of the ffmpeg program leaves the encoder's padding at the end of AAC.
        EXPECT_NEAR(double(decoded.left.size()), 4.0 * 48000, 1024);
        ASSERT_GE(decoded.left.size(), 3u * 48000);
        expectTones(decoded.left.data() + 2 * 48000 + 24000,
                    decoded.right.data() + 2 * 48000 + 24000, 48000, 0.01);
    }
}

TEST(AudioFile, AFileThatCannotStartLeavesNothingBehind)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("take.wav");
    {
        // Room for no header at all: the file is created, then its first write fails.
        FileSizeLimit limit(0);
        try {
            AudioFile file(QUrl::fromLocalFile(path), pcmSettings(false));
            ADD_FAILURE() << "started";
        } catch (const AudioError &error) {
            EXPECT_TRUE(error.localizedDescription().startsWith("The file could not be created"))
                << error.localizedDescription().toStdString();
        }
    }
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}
