// The media libraries behind the AAC codec (AacCodec.h), opened with dlopen on first use rather than
// linked: they pull in well over a hundred shared libraries (video, network, disc formats) that a
// program would otherwise load, and run the constructors of, at every start, for a voice note it may
// never record. Only the functions the codec calls are resolved, into one table.
#pragma once

#include "platform/Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <array>
#include <memory>
#include <string>

namespace platform::audio {

// X(library index, function): 0 libavutil, 1 libavcodec, 2 libavformat.
#define QV_MEDIA_FUNCTIONS(X)           \
    X(0, av_log_set_level)              \
    X(0, av_strerror)                   \
    X(0, av_channel_layout_default)     \
    X(0, av_channel_layout_copy)        \
    X(0, av_frame_alloc)                \
    X(0, av_frame_free)                 \
    X(0, av_frame_unref)                \
    X(0, av_frame_get_buffer)           \
    X(0, av_malloc)                     \
    X(0, av_free)                       \
    X(0, av_freep)                      \
    X(1, avcodec_find_encoder)          \
    X(1, avcodec_alloc_context3)        \
    X(1, avcodec_free_context)          \
    X(1, avcodec_open2)                 \
    X(1, avcodec_parameters_to_context) \
    X(1, avcodec_send_frame)            \
    X(1, avcodec_receive_packet)        \
    X(1, avcodec_send_packet)           \
    X(1, avcodec_receive_frame)         \
    X(1, av_packet_alloc)               \
    X(1, av_packet_free)                \
    X(1, av_packet_unref)               \
    X(2, avio_alloc_context)            \
    X(2, avio_context_free)             \
    X(2, avformat_alloc_context)        \
    X(2, av_find_input_format)          \
    X(2, avformat_open_input)           \
    X(2, avformat_find_stream_info)     \
    X(2, av_find_best_stream)           \
    X(2, avformat_close_input)          \
    X(2, av_read_frame)

struct MediaLibraries {
    // The shared libraries of the version the code was built against, in loading order.
    static const std::array<std::string, 3>& defaultNames();

    // The process's table, opened on the first call (thread-safe); null with *error set, on this call
    // and every later one, when a library or a function is missing.
    static const MediaLibraries* shared(Error* error);
    // Opens the libraries of names (a library already loaded is shared, never closed); null with
    // *error set when one of them or one function is missing. shared() is this on defaultNames().
    static std::unique_ptr<const MediaLibraries> open(const std::array<std::string, 3>& names, Error* error);

#define QV_MEDIA_POINTER(library, name) decltype(&::name) name = nullptr;
    QV_MEDIA_FUNCTIONS(QV_MEDIA_POINTER)
#undef QV_MEDIA_POINTER
};

}  // namespace platform::audio
