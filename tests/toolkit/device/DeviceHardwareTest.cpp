// The model identifier and what it names, the system values against the kernel's own files, disk
// space of the home folder, and the link-level address.
#include "support/TempHome.h"
#include "toolkit/device/UIDeviceHardware.h"
#include "toolkit/device/iOSUtils.h"
#include "ui/DeviceProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace hw = UIDeviceHardware;
using platform::ui::DeviceProfile;
using platform::ui::DeviceProfileScope;

// Builds a profile with the given model identifier and a screen of width by one and a half widths,
// e.g. 768 gives 768 by 1152. The width is the only thing that tells apart the two cases below
// that share the identifier "x86_64".
DeviceProfile deviceWith(const std::string& identifier, float screenWidth = 320) {
    DeviceProfile profile;
    profile.setModelIdentifier(identifier);
    profile.setScreenSize({screenWidth, screenWidth * 1.5f});
    return profile;
}

// Reads only the first line. A missing or unreadable file makes getline fail and yields the empty
// string, which callers below treat as "this machine shows no such value".
std::string firstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Each case installs its own profile, so every query in the loop reads that case's identifier. The
// cases expect the identifier echoed back, a numeric code, a display name, a board name and the
// modern flag. Unlisted and empty identifiers fall to code 0.
TEST(DeviceHardware, IdentifiersNameModelsAndBoards) {
    struct Case {
        const char* identifier;
        float screenWidth;
        int code;
        const char* name;
        const char* board;
        bool modern;
    };
    const Case cases[] = {
        {"iFPGA", 320, 19, "iFPGA", "Unknown iOS device", false},
        {"iPhone1,1", 320, 4, "iPhone 1G", "M68", false},
        {"iPhone1,2", 320, 5, "iPhone 3G", "N82", false},
        {"iPhone2,1", 320, 6, "iPhone 3GS", "N88", false},
        {"iPhone3,1", 320, 7, "iPhone 4", "N89", true},
        {"iPhone3,3", 320, 7, "iPhone 4", "N89", true},
        {"iPhone4,1", 320, 8, "iPhone 5", "Unknown iPhone", true},
        {"iPod1,1", 320, 9, "iPod touch 1G", "N45", false},
        {"iPod4,1", 320, 12, "iPod touch 4G", "N80", true},
        {"iPad1,1", 768, 13, "iPad 1G", "K48", true},
        {"iPad2,1", 768, 14, "iPad 2G", "Unknown iPad", true},
        {"iPad2,2", 768, 18, "Unknown iOS device", "Unknown iPad", false},
        {"AppleTV2,1", 320, 15, "Apple TV 2G", "K66", true},
        {"iPhone5,1", 320, 16, "Unknown iPhone", "Unknown iPhone", false},
        {"iPod5,1", 320, 17, "Unknown iPod", "Unknown iPod", false},
        {"x86_64", 320, 2, "iPhone Simulator", "Unknown iOS device", true},
        {"x86_64", 768, 3, "iPad Simulator", "Unknown iOS device", true},
        {"i686", 767, 2, "iPhone Simulator", "Unknown iOS device", true},
        {"aarch64", 320, 0, "Unknown iOS device", "Unknown iOS device", false},
        {"", 320, 0, "Unknown iOS device", "Unknown iOS device", false},
    };
    for (const Case& c : cases) {
        // The screen width is part of the trace because it alone decides between the two simulator
        // codes.
        SCOPED_TRACE(std::string(c.identifier) + " on " + std::to_string(c.screenWidth));
        DeviceProfileScope scope(deviceWith(c.identifier, c.screenWidth));
        EXPECT_EQ(hw::platform(), c.identifier);
        EXPECT_EQ(hw::platformType(), c.code);
        EXPECT_EQ(hw::platformString(), c.name);
        EXPECT_EQ(hw::platformCode(), c.board);
        // The "x86_64" and "i686" rows pin the width boundary: 767 still gives code 2, and 768
        // gives code 3.
        EXPECT_EQ(iOSUtils::isModernHardware(), c.modern);
    }
}

// "hw.machine" is expected to come from the profile, not the host. A name with no answer gives
// nullopt rather than an empty string. The model is compared with the DMI product file where the
// kernel shows one, and is nullopt otherwise.
TEST(DeviceHardware, SystemValuesByName) {
    DeviceProfileScope scope(deviceWith("iPhone3,1"));
    EXPECT_EQ(hw::getSysInfoByName("hw.machine"), "iPhone3,1");
    EXPECT_EQ(hw::getSysInfoByName("kern.ostype"), std::nullopt);
    const std::filesystem::path product = "/sys/class/dmi/id/product_name";
    if (std::filesystem::exists(product)) {
        EXPECT_EQ(hw::hwmodel(), firstLine(product));
    } else {
        EXPECT_EQ(hw::hwmodel(), std::nullopt);
    }
}

TEST(DeviceHardware, SystemValuesAgreeWithTheKernel) {
    // MemTotal is in KiB; the page count may differ from it by a rounding.
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    uint64_t kib = 0;
    while (meminfo >> key && key != "MemTotal:") meminfo.ignore(256, '\n');
    meminfo >> kib;
    ASSERT_GT(kib, 0u);
    // The tolerance of 4096 × 16 = 65536 bytes allows for sixteen 4 KiB pages of rounding.
    EXPECT_NEAR(static_cast<double>(hw::totalMemory()), static_cast<double>(kib) * 1024, 4096.0 * 16);
    EXPECT_GT(hw::userMemory(), 0u);
    EXPECT_LE(hw::userMemory(), hw::totalMemory());
    // A selector with no meaning, here 99, is expected to give 0, the same value the bus frequency
    // gives.
    EXPECT_EQ(hw::busFrequency(), 0u);
    EXPECT_EQ(hw::getSysInfo(99), 0u);
    const std::string socketBuffer = firstLine("/proc/sys/net/core/rmem_max");
    if (socketBuffer.empty()) GTEST_SKIP() << "this machine shows no /proc/sys/net/core/rmem_max";
    EXPECT_EQ(hw::maxSocketBufferSize(), std::stoull(socketBuffer));
}

// The total must equal the capacity std::filesystem::space reports for the temporary home, so both
// queries are measured on the file system holding HOME.
TEST(DeviceHardware, DiskSpaceOfTheHomeFolder) {
    testsupport::TempHome home;
    const auto total = hw::totalDiskSpace(), free = hw::freeDiskSpace();
    ASSERT_TRUE(total && free);
    EXPECT_GT(*total, 0u);
    EXPECT_LE(*free, *total);
    EXPECT_EQ(*total, std::filesystem::space(home.path()).capacity);

    // With HOME pointing at a folder that does not exist, both queries are expected to give
    // nullopt instead of throwing.
    setenv("HOME", (home.path() / "gone").c_str(), 1);
    EXPECT_EQ(hw::totalDiskSpace(), std::nullopt);
    EXPECT_EQ(hw::freeDiskSpace(), std::nullopt);
}

TEST(DeviceHardware, LinkLevelAddressOfTheInterface) {
    DeviceProfile loopback;
    loopback.setNetworkInterfaceName("lo");
    {
        DeviceProfileScope scope(loopback);
        // The loopback interface has an all-zero address, printed as twelve hex digits with no
        // separators.
        EXPECT_EQ(hw::macaddress(), "000000000000");
    }

    DeviceProfile unknown;
    unknown.setNetworkInterfaceName("nosuch0");
    {
        DeviceProfileScope scope(unknown);
        // Stdout is captured because an unknown interface is expected to print exactly one error
        // line besides returning nullopt.
        testing::internal::CaptureStdout();
        EXPECT_EQ(hw::macaddress(), std::nullopt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: if_nametoindex error\n");
    }

    // By default: an interface other than loopback that has a six-byte address, as sysfs shows them.
    if (!std::filesystem::is_directory("/sys/class/net"))
        GTEST_SKIP() << "this machine shows no /sys/class/net to compare the default interface with";
    // Collects the address of every non-loopback interface whose address length is 6 bytes, in the
    // lookup's format: colons dropped and letters uppercased, so "aa:bb:cc:dd:ee:ff" becomes
    // "AABBCCDDEEFF".
    std::set<std::string> addresses;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net")) {
        if (entry.path().filename() == "lo" || firstLine(entry.path() / "addr_len") != "6") continue;
        std::string address;
        for (char c : firstLine(entry.path() / "address")) {
            if (c != ':') address += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        addresses.insert(address);
    }
    // A default profile names no interface. The lookup may print, so its output is captured and
    // thrown away.
    DeviceProfileScope scope{DeviceProfile()};
    testing::internal::CaptureStdout();
    const auto address = hw::macaddress();
    testing::internal::GetCapturedStdout();
    // Which interface is chosen is not pinned down. The result only has to be one of the
    // candidates, or nullopt when there are none.
    if (addresses.empty()) {
        EXPECT_EQ(address, std::nullopt);
    } else {
        ASSERT_TRUE(address);
        EXPECT_TRUE(addresses.contains(*address)) << *address;
    }
}

}  // namespace
