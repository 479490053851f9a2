/*
 * Answers hardware questions on Linux from the device profile, sysfs and procfs files, sysconf,
 * statvfs, uname and getifaddrs. Small readers turn each source into a value or nothing: a file's
 * first line, a number in that line, a page count times the page size, or the home folder's file
 * system. platformType maps the profile's model identifier to a model code, and that code indexes
 * one table for both the model name and the board name. Most failures give 0 or an empty optional
 * rather than throwing; macaddress also prints a message.
 */
#include "toolkit/device/UIDeviceHardware.h"

#include "platform/Folders.h"
#include "ui/DeviceProfile.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>

using platform::ui::DeviceProfile;

namespace UIDeviceHardware {
namespace {

constexpr const char* kProductNameFile = "/sys/class/dmi/id/product_name";
constexpr const char* kCpuFrequencyFile = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq";  // kHz
constexpr const char* kSocketBufferFile = "/proc/sys/net/core/rmem_max";

// One row of the model table, found at the index platformType returns: the model name and the
// board name.
struct Model {
    const char* name;
    const char* board;
};

// By model code.
constexpr std::array<Model, 20> kModels = {{
    {"Unknown iOS device", "Unknown iOS device"},
    {"iPhone Simulator", "iPhone Simulator"},
    {"iPhone Simulator", "Unknown iOS device"},
    {"iPad Simulator", "Unknown iOS device"},
    {"iPhone 1G", "M68"},
    {"iPhone 3G", "N82"},
    {"iPhone 3GS", "N88"},
    {"iPhone 4", "N89"},
    {"iPhone 5", "Unknown iPhone"},
    {"iPod touch 1G", "N45"},
    {"iPod touch 2G", "N72"},
    {"iPod touch 3G", "N18"},
    {"iPod touch 4G", "N80"},
    {"iPad 1G", "K48"},
    {"iPad 2G", "Unknown iPad"},
    {"Apple TV 2G", "K66"},
    {"Unknown iPhone", "Unknown iPhone"},
    {"Unknown iPod", "Unknown iPod"},
    {"Unknown iOS device", "Unknown iPad"},
    {"iFPGA", "Unknown iOS device"},
}};

std::optional<std::string> firstLineOf(const char* path) {
    std::ifstream in(path);
    std::string line;
    // A missing or empty file gives nothing; trailing spaces and carriage returns are cut from the
    // line.
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

uint64_t numberIn(const char* path) {
    const auto line = firstLineOf(path);
    if (!line) return 0;
    try {
        // stoull skips leading spaces and stops at the first non-digit. A line with no leading
        // number, or a value past 64 bits, throws, and that gives 0.
        return std::stoull(*line);
    } catch (const std::exception&) {
        return 0;
    }
}

uint64_t pagesOf(int name) {
    // sysconf returns −1 on failure, so a non-positive count or page size gives 0; the product is
    // taken in 64 bits.
    const long pages = sysconf(name);
    const long size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(size) : 0;
}

std::optional<struct statvfs> homeFileSystem() {
    struct statvfs info {};
    if (statvfs(platform::Folders::home().c_str(), &info) != 0) return std::nullopt;
    return info;
}

using InterfaceList = std::unique_ptr<ifaddrs, decltype(&freeifaddrs)>;

// The six-byte link-level address of an entry, or nothing.
const sockaddr_ll* linkAddress(const ifaddrs& entry) {
    // AF_PACKET entries carry the link-level address; only six-byte addresses count, so entries
    // with other lengths are skipped.
    if (entry.ifa_addr == nullptr || entry.ifa_addr->sa_family != AF_PACKET) return nullptr;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry.ifa_addr);
    return link->sll_halen == 6 ? link : nullptr;
}

std::string defaultInterfaceName(const ifaddrs* list) {
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // The first entry in getifaddrs order that is not loopback and has a six-byte address
        // names the interface.
        if ((entry->ifa_flags & IFF_LOOPBACK) == 0 && linkAddress(*entry)) return entry->ifa_name;
    }
    return {};
}

std::optional<std::string> failed(const char* message) {
    std::printf("%s\n", message);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> getSysInfoByName(std::string_view name) {
    if (name == "hw.machine") return DeviceProfile::current().modelIdentifier();
    if (name == "hw.model") return firstLineOf(kProductNameFile);
    return std::nullopt;
}

std::string platform() {
    return getSysInfoByName("hw.machine").value_or("");
}

std::optional<std::string> hwmodel() {
    return getSysInfoByName("hw.model");
}

uint64_t getSysInfo(unsigned number) {
    switch (number) {
        case 15:
            // The sysfs file holds kHz, so 2400000 becomes 2400000000 Hz; a missing file stays 0.
            return numberIn(kCpuFrequencyFile) * 1000;
        case 5:
            return pagesOf(_SC_PHYS_PAGES);
        case 6:
            return pagesOf(_SC_AVPHYS_PAGES);
        case 1:
            return numberIn(kSocketBufferFile);
        default:
            return 0;
    }
}

uint64_t cpuFrequency() {
    return getSysInfo(15);
}
uint64_t busFrequency() {
    return getSysInfo(14);
}
uint64_t totalMemory() {
    return getSysInfo(5);
}
uint64_t userMemory() {
    return getSysInfo(6);
}
uint64_t maxSocketBufferSize() {
    return getSysInfo(1);
}

std::optional<uint64_t> totalDiskSpace() {
    const auto info = homeFileSystem();
    if (!info) return std::nullopt;
    // f_blocks counts fragments of f_frsize bytes, so 1000000 blocks of 4096 bytes give
    // 4096000000.
    return static_cast<uint64_t>(info->f_blocks) * info->f_frsize;
}

std::optional<uint64_t> freeDiskSpace() {
    const auto info = homeFileSystem();
    if (!info) return std::nullopt;
    // f_bavail rather than f_bfree: these are the blocks free to an unprivileged user, without the
    // reserve.
    return static_cast<uint64_t>(info->f_bavail) * info->f_frsize;
}

int platformType() {
    const std::string id = platform();
    // Exact identifiers are tested before the family prefixes below, so a prefix test catches only
    // identifiers that no earlier test matched.
    if (id == "iFPGA") return 19;
    if (id == "iPhone1,1") return 4;
    if (id == "iPhone1,2") return 5;
    if (id.starts_with("iPhone2")) return 6;
    if (id.starts_with("iPhone3")) return 7;
    if (id.starts_with("iPhone4")) return 8;
    if (id == "iPod1,1") return 9;
    if (id == "iPod2,1") return 10;
    if (id == "iPod3,1") return 11;
    if (id == "iPod4,1") return 12;
    if (id == "iPad1,1") return 13;
    if (id == "iPad2,1") return 14;
    if (id == "AppleTV2,1") return 15;
    if (id.starts_with("iPhone")) return 16;
    if (id.starts_with("iPod")) return 17;
    if (id.starts_with("iPad")) return 18;
    // An identifier ending in "86", or x86_64, is a simulator: 2 for a screen narrower than 768, 3
    // otherwise, so a width of 390 gives 2.
    if (id.ends_with("86") || id == "x86_64")
        return DeviceProfile::current().screenSize().width < 768 ? 2 : 3;
    return 0;
}

std::string platformString() {
    // The code indexes kModels directly, so every value platformType returns must stay below the
    // table's 20 rows.
    return kModels[static_cast<size_t>(platformType())].name;
}

std::string machineName() {
    utsname names{};
    if (uname(&names) != 0) return "Linux";
    std::string machine = names.machine;
    // The architecture as it is written out: "x86-64", not the kernel's "x86_64".
    std::replace(machine.begin(), machine.end(), '_', '-');
    // With sysname Linux and machine x86_64 this gives "Linux x86-64"; an empty machine leaves the
    // system name on its own.
    return std::string(names.sysname) + (machine.empty() ? "" : " " + machine);
}

std::string platformCode() {
    return kModels[static_cast<size_t>(platformType())].board;
}

std::optional<std::string> macaddress() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return failed(errno == ENOMEM ? "Could not allocate memory. error!" : "Error: sysctl, take 1");
    }
    const InterfaceList list(raw, &freeifaddrs);
    std::string name = DeviceProfile::current().networkInterfaceName();
    // The profile's interface is used when it has one; otherwise the first suitable interface is
    // used.
    if (name.empty()) name = defaultInterfaceName(list.get());
    // if_nametoindex gives 0 when no interface has that name.
    if (name.empty() || if_nametoindex(name.c_str()) == 0) return failed("Error: if_nametoindex error");
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        const sockaddr_ll* link = linkAddress(*entry);
        if (link == nullptr || name != entry->ifa_name) continue;
        char text[13];
        // Twelve digits and the terminator fill the 13 bytes exactly.
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X%02X%02X", link->sll_addr[0], link->sll_addr[1],
                      link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
        return std::string(text);
    }
    return failed("Error: sysctl, take 2");
}

}  // namespace UIDeviceHardware
