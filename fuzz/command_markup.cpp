// The command markup the grammars write, read into a command tree.
#include "query/EngineCommandNodeFactory.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string markup(reinterpret_cast<const char*>(data), size);
    static const EngineCommandNodeFactory factory;
    factory.treeForMarkup(markup);
    return 0;
}
