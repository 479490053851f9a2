// The machine the program runs on, as the phone platform describes its device: a model name, the
// system's name and version, the hardware name, the host name, and an installation id that stays the
// same for every program of this installation. Tests override each answer.
#pragma once

#include <optional>
#include <string>

namespace platform {

class Device {
public:
    static std::string model();          // "PC"
    static std::string systemName();     // uname's system name ("Linux")
    static std::string systemVersion();  // uname's release ("6.1.0-18-amd64")
    static std::string machine();        // uname's machine ("x86_64")
    static std::string hostName();       // uname's node name
    // A random UUID made at first use and kept in Folders::applicationSupport()/"installation-id". Two
    // processes starting at once agree: the first file written wins and the other reads it. A link there
    // to a file holding an id is read; one to anything else is set aside, never written through. What a
    // process killed while making it left ("installation-id.tmp-XXXXXX") goes at the first call of a
    // process that finds the folder free.
    static std::string installationId();

    enum class Field { Model, SystemName, SystemVersion, Machine, HostName, InstallationId };
    // For tests: a fixed answer for field, or the real one again with nullopt.
    static void setOverrideForTesting(Field field, std::optional<std::string> value);
};

}  // namespace platform
