#include "audio/ffmpeg/FfmpegModule.h"

#include "audio/StreamDescription.h"
#include "support/Text.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

namespace corvella::ffmpeg {

namespace {

constexpr int32_t kUnsupportedFormat = fourCharCode("fmt?");

// FFmpeg's native AAC encoder as ffmpeg runs it, but without noise substitution: at 256 kbit/s
// it costs no less and is heard, as noise filled in ahead of a click after silence and as a
// band of music coded as noise (bench/README.md, "The AAC encoder alone").
constexpr const char *kEncoderOptions = "aac_pns=0";

// NaN or infinity would reach the encoder's transform and spoil more than its sample.
void silenceNonFinite(float *samples, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!(std::fabs(samples[i]) <= std::numeric_limits<float>::max()))
            samples[i] = 0.0f;
    }
}

class AacEncoder : public Mpeg4Module::Encoder {
public:
    ~AacEncoder() override { release(); }

    // The problem when the file cannot be set up; the encoder is then unusable.
    std::optional<Mpeg4Module::OpenFailure> open(const QString &path,
                                                 const Mpeg4Module::EncoderSettings &settings);
    std::optional<QString> write(const float *const *channels, uint32_t frames) override;
    std::optional<QString> complete() override;
    int64_t framesEncoded() const override { return m_samplesEncoded; }

private:
    std::optional<QString> encodeAvailable(bool flush);
    std::optional<QString> drainEncoder();
    void release();

    uint32_t m_channels = 0;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_codec = nullptr;
    AVStream *m_stream = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVFrame *m_frame = nullptr;
    AVPacket *m_packet = nullptr;
    int64_t m_samplesEncoded = 0;
    bool m_completed = false;
};

Mpeg4Module::OpenFailure failure(const QString &what, int error)
{
    return {error, QStringLiteral("%1: %2").arg(what, describe(error))};
}

std::optional<Mpeg4Module::OpenFailure>
AacEncoder::open(const QString &path, const Mpeg4Module::EncoderSettings &settings)
{
    m_channels = settings.channels;
    const QByteArray file = QFile::encodeName(path);
    const AVCodec *encoder = avcodec_find_encoder_by_name("aac");
    if (!encoder)
        return Mpeg4Module::OpenFailure{kUnsupportedFormat,
                                        Text::tr("No AAC encoder is available.")};
    int result = avformat_alloc_output_context2(&m_format, nullptr, "ipod", file.constData());
    if (result < 0)
        return failure(Text::tr("The file could not be set up"), result);
    m_codec = avcodec_alloc_context3(encoder);
    m_codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_codec->sample_rate = settings.sampleRate;
    av_channel_layout_default(&m_codec->ch_layout, int(settings.channels));
    m_codec->bit_rate = settings.bitRate;
    m_codec->time_base = AVRational{1, m_codec->sample_rate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary *codecOptions = nullptr;
    av_dict_parse_string(&codecOptions, kEncoderOptions, "=", ":", 0);
    if (!settings.encoderOptions.isEmpty() &&
        av_dict_parse_string(&codecOptions, settings.encoderOptions.toUtf8().constData(), "=", ":",
                             0) < 0) {
        av_dict_free(&codecOptions);
        return failure(Text::tr("The encoder options cannot be read"), AVERROR(EINVAL));
    }
    result = avcodec_open2(m_codec, encoder, &codecOptions);
    // What the encoder took out of the dictionary it knew; a left-over entry is a misspelling.
    const AVDictionaryEntry *unknown =
        av_dict_get(codecOptions, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const QString unknownName = unknown ? QString::fromUtf8(unknown->key) : QString();
    av_dict_free(&codecOptions);
    if (result < 0)
        return failure(Text::tr("The AAC encoder refused the format"), result);
    if (!unknownName.isEmpty())
        return failure(Text::tr("The AAC encoder has no option %1").arg(unknownName),
                       AVERROR_OPTION_NOT_FOUND);
    m_stream = avformat_new_stream(m_format, nullptr);
    avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    m_stream->time_base = m_codec->time_base;
    if ((result = avio_open(&m_format->pb, file.constData(), AVIO_FLAG_WRITE)) < 0)
        return failure(Text::tr("The file could not be created"), result);
    // Fragments of about a second (the muxer cuts at the first packet past the duration),
    // each standing on its own behind an index without samples. The index waits for the first
    // fragment so that it can carry the edit list that skips the encoder's priming samples;
    // without it the audio would start late and the file would last too long.
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "delay_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
    result = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (result < 0)
        return failure(Text::tr("The file could not be started"), result);
    avio_flush(m_format->pb);
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, int(m_channels), m_codec->frame_size * 4);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    return std::nullopt;
}

std::optional<QString> AacEncoder::write(const float *const *channels, uint32_t frames)
{
    if (m_completed)
        return Text::tr("The file is closed.");
    auto data = reinterpret_cast<void **>(const_cast<float **>(channels));
    if (av_audio_fifo_write(m_fifo, data, int(frames)) < int(frames))
        return Text::tr("Out of memory while encoding.");
    return encodeAvailable(false);
}

std::optional<QString> AacEncoder::encodeAvailable(bool flush)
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
            return Text::tr("Out of memory while encoding.");
        av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), n);
        for (uint32_t c = 0; c < m_channels; ++c)
            silenceNonFinite(reinterpret_cast<float *>(m_frame->data[c]), n);
        m_frame->pts = m_samplesEncoded;
        m_samplesEncoded += n;
        const int result = avcodec_send_frame(m_codec, m_frame);
        if (result < 0)
            return describe(result);
        if (auto problem = drainEncoder())
            return problem;
    }
    return std::nullopt;
}

std::optional<QString> AacEncoder::drainEncoder()
{
    for (;;) {
        const int result = avcodec_receive_packet(m_codec, m_packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            break;
        if (result < 0)
            return describe(result);
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        const int written = av_interleaved_write_frame(m_format, m_packet);
        av_packet_unref(m_packet);
        if (written < 0)
            return describe(written);
    }
    // A finished fragment goes to disk now rather than when the I/O buffer happens to fill.
    avio_flush(m_format->pb);
    if (m_format->pb->error < 0)
        return describe(m_format->pb->error);
    return std::nullopt;
}

std::optional<QString> AacEncoder::complete()
{
    if (std::exchange(m_completed, true))
        return std::nullopt;
    std::optional<QString> problem = encodeAvailable(true);
    avcodec_send_frame(m_codec, nullptr);
    if (auto drained = drainEncoder(); !problem)
        problem = drained;
    if (const int result = av_write_trailer(m_format); result < 0 && !problem)
        problem = describe(result);
    if (const int result = avio_closep(&m_format->pb); result < 0 && !problem)
        problem = describe(result);
    release();
    return problem;
}

void AacEncoder::release()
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

} // namespace

Mpeg4Module::Encoder *openAacEncoder(const QString &path,
                                     const Mpeg4Module::EncoderSettings &settings,
                                     Mpeg4Module::OpenFailure *failure)
{
    auto encoder = std::make_unique<AacEncoder>();
    if (auto problem = encoder->open(path, settings)) {
        *failure = std::move(*problem);
        return nullptr;
    }
    return encoder.release();
}

} // namespace corvella::ffmpeg
