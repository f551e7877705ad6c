#include "audio/AacFileWriter.h"

#include "audio/AudioError.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <mutex>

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

// Copies every packet of the fragmented file into a plain MP4 with the index in front. The
// fragments give the last packet a whole frame's duration; `frames` (at `rate`), the length
// written, shortens it so that the edit list ends on the last frame written, not on the
// encoder's padding.
bool remux(const QByteArray &from, const QByteArray &to, int64_t frames, int rate)
{
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, from.constData(), nullptr, nullptr) < 0)
        return false;
    AVFormatContext *out = nullptr;
    bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
              avformat_alloc_output_context2(&out, nullptr, "ipod", to.constData()) >= 0;
    for (unsigned i = 0; ok && i < in->nb_streams; ++i) {
        AVStream *stream = avformat_new_stream(out, nullptr);
        ok = stream && avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar) >= 0;
        if (ok) {
            stream->codecpar->codec_tag = 0;
            stream->time_base = in->streams[i]->time_base;
        }
    }
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    ok = ok && avio_open(&out->pb, to.constData(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(out, &options) >= 0;
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    while (ok && av_read_frame(in, packet) >= 0) {
        const AVRational timeBase = in->streams[packet->stream_index]->time_base;
        const int64_t end = av_rescale_q(frames, AVRational{1, rate}, timeBase);
        if (packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration > end)
            packet->duration = std::max<int64_t>(end - packet->pts, 0);
        av_packet_rescale_ts(packet, timeBase, out->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        ok = av_interleaved_write_frame(out, packet) >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    ok = ok && av_write_trailer(out) >= 0;
    if (out) {
        if (out->pb)
            avio_closep(&out->pb);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    return ok;
}

} // namespace

AacFileWriter::AacFileWriter(const QString &path, const AudioFileSettings &settings)
    : m_path(path), m_channels(settings.channelCount), m_sampleRate(int(settings.sampleRate))
{
    // The program writes no log; FFmpeg's own chatter is kept for real errors.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    const QByteArray file = QFile::encodeName(path);
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        throw AudioError(kUnsupportedFormat, QStringLiteral("No AAC encoder is available."));
    int result = avformat_alloc_output_context2(&m_format, nullptr, "ipod", file.constData());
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
    if ((result = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0) {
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
        QFile::remove(path);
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

void AacFileWriter::finish()
{
    if (m_finished || !m_format)
        return;
    m_finished = true;
    bool complete = !encodeAvailable(true);
    avcodec_send_frame(m_codec, nullptr);
    complete = !drainEncoder() && complete;
    complete = av_write_trailer(m_format) >= 0 && complete;
    release();
    if (!complete)
        return; // the fragmented file stays: it plays up to its last fragment
    const QString plain = m_path + QStringLiteral(".remux.m4a");
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(plain);
    if (remux(from, to, m_samplesEncoded, m_sampleRate) &&
        std::rename(to.constData(), from.constData()) == 0)
        return;
    QFile::remove(plain);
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
