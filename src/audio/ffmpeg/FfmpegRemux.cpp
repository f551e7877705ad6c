/*
 * Copies the packets of every stream into a new file written by FFmpeg's "ipod" muxer, without
 * decoding, and can shorten the timeline to a given frame count. A single result code runs through
 * the steps: once it is negative the later ones are skipped, but cleanup still happens and the
 * code becomes the returned text.
 */
#include "audio/ffmpeg/FfmpegModule.h"

#include <QFile>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace corvella::ffmpeg {

std::optional<QString> remuxToPlainMpeg4(const QString &from, const QString &to,
                                         std::optional<int64_t> frames, int rate)
{
    const QByteArray input = QFile::encodeName(from);
    const QByteArray output = QFile::encodeName(to);
    AVFormatContext *in = nullptr;
    int result = avformat_open_input(&in, input.constData(), nullptr, nullptr);
    if (result < 0)
        return describe(result);
    AVFormatContext *out = nullptr;
    result = avformat_find_stream_info(in, nullptr);
    if (result >= 0)
        result = avformat_alloc_output_context2(&out, nullptr, "ipod", output.constData());
    for (unsigned i = 0; result >= 0 && i < in->nb_streams; ++i) {
        AVStream *stream = avformat_new_stream(out, nullptr);
        result = stream ? avcodec_parameters_copy(stream->codecpar, in->streams[i]->codecpar)
                        : AVERROR(ENOMEM);
        if (result >= 0) {
            // A tag belongs to the source container; zero lets the muxer pick its own.
            stream->codecpar->codec_tag = 0;
            stream->time_base = in->streams[i]->time_base;
        }
    }
    AVDictionary *options = nullptr;
    // Has the muxer move the index ahead of the audio data when the trailer is written.
    av_dict_set(&options, "movflags", "+faststart", 0);
    if (result >= 0)
        result = avio_open(&out->pb, output.constData(), AVIO_FLAG_WRITE);
    if (result >= 0)
        result = avformat_write_header(out, &options);
    av_dict_free(&options);
    AVPacket *packet = av_packet_alloc();
    // A read error is the end of what is there: a crash can cut the last fragment short.
    while (result >= 0 && av_read_frame(in, packet) >= 0) {
        const AVRational timeBase = in->streams[packet->stream_index]->time_base;
        if (frames) {
            // With a 1/48000 time base and 100000 frames at 48000, a packet at 99328 lasting 1024
            // is shortened to 672. One starting past the end is still written, with duration 0.
            const int64_t end = av_rescale_q(*frames, AVRational{1, rate}, timeBase);
            if (packet->pts != AV_NOPTS_VALUE && packet->pts + packet->duration > end)
                packet->duration = std::max<int64_t>(end - packet->pts, 0);
        }
        // Writing the header may have changed the output time base, so it is read from the stream
        // here.
        av_packet_rescale_ts(packet, timeBase, out->streams[packet->stream_index]->time_base);
        packet->pos = -1;
        result = av_interleaved_write_frame(out, packet);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (result >= 0)
        result = av_write_trailer(out);
    if (out) {
        // Closing flushes buffered bytes, so a write error can first show here; an earlier error
        // takes precedence.
        if (out->pb && avio_closep(&out->pb) < 0 && result >= 0)
            result = AVERROR(EIO);
        avformat_free_context(out);
    }
    avformat_close_input(&in);
    if (result < 0)
        return describe(result);
    return std::nullopt;
}

} // namespace corvella::ffmpeg
