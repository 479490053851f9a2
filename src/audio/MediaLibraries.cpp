/*
 * Loads libavutil, libavcodec and libavformat by soname and fills one function table from the
 * header's X-macro list. Each pointer is resolved from the library its index names. open() stops
 * at the first library or symbol that fails and turns it into one error. shared() runs open() once
 * per process and keeps the result, success or failure, for every caller.
 */
#include "audio/MediaLibraries.h"

#include "audio/AudioFile.h"
#include "platform/LoadedLibrary.h"

#include <mutex>

namespace platform::audio {
namespace {

#define QV_STRING_OF(x) #x
// Two levels, so that an argument such as LIBAVCODEC_VERSION_MAJOR is expanded to its number
// before it is stringized.
#define QV_STRING(x) QV_STRING_OF(x)  // of x expanded
// Example: name "avcodec" with major N gives "libavcodec.so.N".
#define QV_SONAME(name, major) "lib" name ".so." QV_STRING(major)

Error missing(const std::string& what) {
    return Error(kAudioFileErrorDomain, AudioFileErrorFormat,
                 "AAC: the media libraries are not available (" + what +
                     "); install the Debian packages libavcodec" QV_STRING(
                         LIBAVCODEC_VERSION_MAJOR) " and libavformat" QV_STRING(LIBAVFORMAT_VERSION_MAJOR));
}

}  // namespace

const std::array<std::string, 3>& MediaLibraries::defaultNames() {
    static const std::array<std::string, 3> names = {QV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                                                     QV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                                                     QV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
    return names;
}

std::unique_ptr<const MediaLibraries> MediaLibraries::open(const std::array<std::string, 3>& names,
                                                           Error* error) {
    std::array<LoadedLibrary, 3> libraries;
    std::string why;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!libraries[i].open(names[i], &why)) {
            if (error) *error = missing(why);
            return nullptr;
        }
    }
    auto table = std::make_unique<MediaLibraries>();
#define QV_MEDIA_RESOLVE(library, name)                          \
    if (!libraries[library].resolve(#name, table->name, &why)) { \
        if (error) *error = missing(why);                        \
        return nullptr;                                          \
    }
    // Expands to one resolve-or-fail step per listed function, in list order, each returning at
    // the first missing symbol.
    QV_MEDIA_FUNCTIONS(QV_MEDIA_RESOLVE)
#undef QV_MEDIA_RESOLVE
    // The libraries speak through our errors, not on stderr.
    table->av_log_set_level(AV_LOG_QUIET);
    return table;
}

const MediaLibraries* MediaLibraries::shared(Error* error) {
    static std::once_flag once;
    static const MediaLibraries* table = nullptr;
    static Error failure;
    // Kept for the process, as the libraries are.
    std::call_once(once, [] { table = open(defaultNames(), &failure).release(); });
    // The failure from the single open is kept, so later callers get the same error without
    // another attempt.
    if (!table && error) *error = failure;
    return table;
}

}  // namespace platform::audio
