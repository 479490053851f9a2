// Mail files as the mail sheet reads a draft back: a file in the user's drafts folder, which they
// may have edited or replaced.
#include "ui/services/MailMessage.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto message =
        platform::ui::parseMailMessage(std::string_view(reinterpret_cast<const char*>(data), size));
    // What was read back is written again as a message.
    if (message) (void)platform::ui::formatMailMessage(*message);
    return 0;
}
