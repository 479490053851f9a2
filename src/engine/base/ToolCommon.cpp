#include "engine/base/ToolCommon.h"

#include "engine/core/Error.h"
#include "engine/text/UnicodePrintf.h"

#include <cstring>
#include <string>

namespace engine {

bool handle_encoding_option(int code, const OptVars& vars, ToolEncodings& encodings) {
    if (code == 'k') {
        if (vars.optarg == nullptr || vars.optarg[0] == '\0')
            die_with_message("Empty input_encoding argument\n");
        encodings.mask = 0;  // the list replaces the default
        if (!decode_accepted_encodings(&encodings.mask, vars.optarg))
            die_with_message("Invalid input_encoding argument %s\n", vars.optarg);
        return true;
    }
    if (code == 'q') {
        if (vars.optarg == nullptr || vars.optarg[0] == '\0')
            die_with_message("Empty output_encoding argument\n");
        int encoding = 0;
        int bom = 0;
        if (!encoding_from_keyword(&encoding, &bom, vars.optarg))
            die_with_message("Invalid output_encoding argument %s\n", vars.optarg);
        encodings.encoding = static_cast<Encoding>(encoding);
        encodings.bom = bom;
        return true;
    }
    return false;
}

void fail_option(int code, const OptVars& vars, char** argv) {
    const char* last = vars.optind > 0 ? argv[vars.optind - 1] : nullptr;
    if (last != nullptr && std::strncmp(last, "--", 2) == 0) {
        std::string name = last + 2;
        name = name.substr(0, name.find('='));
        if (code == ':') die_with_message("Missing argument for option --%s\n", name.c_str());
        die_with_message("Invalid option --%s\n", name.c_str());
    }
    if (code == ':') die_with_message("Missing argument for option -%c\n", vars.optopt);
    die_with_message("Invalid option -%c\n", vars.optopt);
}

void fail_arguments() {
    die_with_message("Invalid arguments: rerun with --help\n");
}

void print_tool_banner() {
    unichar banner[128];
    u_sprintf(banner, 128, "Linguistic engine tools, version %c.%c.%c\n", '1', '0', '0');
    u_printf("%S", banner);
}

void print_usage_with_banner(const char* usage) {
    print_tool_banner();
    u_printf("%s", usage);
}

}  // namespace engine
