// How long a voice note file plays, as libavformat reads it: the tests of the recorder and of the
// composer check the AAC that reaches the tracker with it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdint>
#include <filesystem>

namespace fctesting {

// The seconds of AAC a file holds: frames of 1024 samples over the rate; negative when it is not AAC.
inline double aacSeconds(const std::filesystem::path& file) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return -1;
    double seconds = -1;
    if (avformat_find_stream_info(format, nullptr) >= 0 && format->nb_streams == 1 &&
        format->streams[0]->codecpar->codec_id == AV_CODEC_ID_AAC) {
        const int rate = format->streams[0]->codecpar->sample_rate;
        std::int64_t frames = 0;
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            ++frames;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        seconds = double(frames) * 1024 / rate;
    }
    avformat_close_input(&format);
    return seconds;
}

}  // namespace fctesting
