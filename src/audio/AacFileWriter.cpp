#include "audio/AacFileWriter.h"

#include "audio/AudioError.h"
#include "audio/Dsp.h"
#include "audio/FileAnchor.h"
#include "audio/Mpeg4Remux.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

namespace corvella {

namespace {

constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");

QString describeAv(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

[[noreturn]] void fail(const QString &what, int error)
{
    throw AudioError(error, QStringLiteral("%1: %2").arg(what, describeAv(error)));
}

} // namespace

AacFileWriter::AacFileWriter(FileAnchor &file, const AudioFileSettings &settings)
    : m_anchor(file), m_path(file.path()), m_channels(settings.channelCount),
      m_sampleRate(int(settings.sampleRate))
{
    // The program writes no log; FFmpeg's own chatter is kept for real errors.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    const QByteArray path = QFile::encodeName(m_path);
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        throw AudioError(kUnsupportedFormat, QStringLiteral("No AAC encoder is available."));
    int result = avformat_alloc_output_context2(&m_format, nullptr, "ipod", path.constData());
    if (result < 0)
        fail(QStringLiteral("The file could not be set up"), result);
    m_codec = avcodec_alloc_context3(encoder);
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = int(settings.sampleRate);
    av_channel_layout_default(&m_codec->ch_layout, int(settings.channelCount));
    m_codec->bit_rate = settings.encoderBitRate.value_or(kDefaultBitRate);
    m_codec->time_base = AVRational{1, m_codec->sample_rate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((result = avcodec_open2(m_codec, encoder, nullptr)) < 0) {
        release();
        fail(QStringLiteral("The AAC encoder refused the format"), result);
    }
    m_stream = avformat_new_stream(m_format, nullptr);
    avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    m_stream->time_base = m_codec->time_base;
    if ((result = avio_open(&m_format->pb, path.constData(), AVIO_FLAG_WRITE)) < 0) {
        release();
        fail(QStringLiteral("The file could not be created"), result);
    }
    // Fragments of about a second (the muxer cuts at the first packet past the duration),
    // each standing on its own behind an index without samples. The index waits for the first
    // fragment so that it can carry the edit list that skips the encoder's priming samples;
    // without it the audio would start late and the file would last too long.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "delay_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
    result = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (result < 0) {
        release();
        fail(QStringLiteral("The file could not be started"), result);
    }
    avio_flush(m_format->pb);
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(m_channels), m_codec->frame_size * 4);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

AacFileWriter::~AacFileWriter()
{
    finish();
}

std::optional<QString> AacFileWriter::write(const float *const *channels, uint32_t frames)
{
    if (m_finished)
        return QStringLiteral("The file is closed.");
    auto data = reinterpret_cast<void **>(const_cast<float **>(channels));
    if (av_audio_fifo_write(m_fifo, data, int(frames)) < int(frames))
        return QStringLiteral("Out of memory while encoding.");
    return encodeAvailable(false);
}

std::optional<QString> AacFileWriter::encodeAvailable(bool flush)
{
    const int frameSize = m_codec->frame_size;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        const int n = std::min(frameSize, av_audio_fifo_size(m_fifo));
        av_frame_unref(m_frame);
        m_frame->nb_samples = n;
        m_frame->format = m_codec->sample_fmt;
        m_frame->sample_rate = m_codec->sample_rate;
        av_channel_layout_copy(&m_frame->ch_layout, &m_codec->ch_layout);
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return QStringLiteral("Out of memory while encoding.");
        av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), n);
        // NaN or infinity would reach the encoder's transform and spoil more than its sample.
        for (uint32_t c = 0; c < m_channels; ++c)
            dsp::silenceNonFinite(reinterpret_cast<float *>(m_frame->data[c]), size_t(n));
        m_frame->pts = m_samplesEncoded;
        m_samplesEncoded += n;
        const int result = avcodec_send_frame(m_codec, m_frame);
        if (result < 0)
            return describeAv(result);
        if (auto problem = drainEncoder())
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> AacFileWriter::drainEncoder()
{
    for (;;) {
        const int result = avcodec_receive_packet(m_codec, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            return describeAv(result);
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        const int written = av_interleaved_write_frame(m_format, m_packet);
        av_packet_unref(m_packet);
        if (written < 0)
            return describeAv(written);
    }
    // A finished fragment goes to disk now rather than when the I/O buffer happens to fill.
    avio_flush(m_format->pb);
    if (m_format->pb->error < 0)
        return describeAv(m_format->pb->error);
    return std::nullopt;
}

std::optional<QString> AacFileWriter::completeFragments()
{
    std::optional<QString> problem = encodeAvailable(true);
    avcodec_send_frame(m_codec, nullptr);
    if (auto drained = drainEncoder(); !problem)
        problem = drained;
    if (const int result = av_write_trailer(m_format); result < 0 && !problem)
        problem = describeAv(result);
    if (const int result = avio_closep(&m_format->pb); result < 0 && !problem)
        problem = describeAv(result);
    return problem;
}

std::optional<QString> AacFileWriter::finish()
{
    if (m_finished || !m_format)
        return std::nullopt;
    m_finished = true;
    std::optional<QString> problem = completeFragments();
    release();
    if (auto restored = m_anchor.restore())
        return restored;
    if (problem)
        return QStringLiteral("The end of the recording could not be written (%1); the file "
                              "plays up to its last complete second.")
            .arg(*problem);
    const QString plain = m_path + QStringLiteral(".remux.m4a");
    problem = remuxToPlainMpeg4(m_path, plain, m_samplesEncoded, m_sampleRate);
    if (!problem && std::rename(QFile::encodeName(plain).constData(),
                                QFile::encodeName(m_path).constData()) != 0)
        problem = QString::fromLocal8Bit(std::generic_category().message(errno).c_str());
    if (!problem)
        return std::nullopt;
    QFile::remove(plain);
    return QStringLiteral("The file could not be rewritten as a plain MPEG-4 file (%1); it stays "
                          "in its fragmented form, which plays.")
        .arg(*problem);
}

void AacFileWriter::release()
{
    if (m_format) {
        if (m_format->pb)
            avio_closep(&m_format->pb);
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    avcodec_free_context(&m_codec);
    av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
}

} // namespace corvella
