// The engine's error output (declared in core/Error.h): messages go to the standard-error text file.
#include "engine/core/Error.h"
#include "engine/text/UnicodeFile.h"
#include "engine/text/UnicodePrintf.h"

namespace engine {

std::u16string write_error_message(const char* format, va_list ap) {
    std::u16string text = u_vformat_for_file(format, ap);
    u_fputs_n(text.data(), text.size(), u_stderr());
    return text;
}

}  // namespace engine
