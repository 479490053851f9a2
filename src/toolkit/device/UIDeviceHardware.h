// What the interface asks of the device's hardware: the model identifier and what it names (a model
// code, a model name, a board name), system values (memory, frequencies, socket buffer), disk space
// of the home folder, and the link-level address of the device's network interface. The identifier
// and the interface come from the device profile (ui/DeviceProfile.h): here the machine's
// hardware name, such as "x86_64", which names a simulator. Values the machine does not tell are 0 or
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace UIDeviceHardware {

// "hw.machine": the model identifier; "hw.model": the machine's product name (DMI); nothing else.
std::optional<std::string> getSysInfoByName(std::string_view name);
std::string platform();                // the model identifier
std::optional<std::string> hwmodel();  // the product name, when the machine tells it

// The hardware value of that number, 64 bits wide: 15 CPU frequency (Hz, from sysfs), 14 bus
// frequency (not known here), 5 physical memory, 6 memory not in use, 1 the largest socket receive
// buffer (bytes); 0 for any other number or a value the machine does not tell.
uint64_t getSysInfo(unsigned number);
uint64_t cpuFrequency();
uint64_t busFrequency();
uint64_t totalMemory();
uint64_t userMemory();
uint64_t maxSocketBufferSize();

// Size and space free to the user of the file system of the home folder, in bytes.
std::optional<uint64_t> totalDiskSpace();
std::optional<uint64_t> freeDiskSpace();

// The model code of the identifier (0 unknown, 2 and 3 the phone and tablet simulators, 4-19 models),
// its model name and its board name.
int platformType();
std::string platformString();
std::string platformCode();

// This machine as a person names it: the system and its hardware, from uname ("Linux x86-64"); what a
// mail about the application says it runs on, where the model above names a simulated handset.
std::string machineName();

// Twelve upper-case hexadecimal digits; nothing, after a message on standard output, when the
// interface is unknown or has no link-level address.
std::optional<std::string> macaddress();

}  // namespace UIDeviceHardware
