// The small services every later layer shares: errors, Base64, random identifiers, zlib streams, the
// device description, the bundle's Info.plist and the wall-clock date under virtual time.
#include "platform/Base64.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "platform/Device.h"
#include "platform/Digest.h"
#include "platform/Error.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Log.h"
#include "platform/Random.h"
#include "platform/Zlib.h"
#include "support/MemoryBudget.h"
#include "support/TempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

using platform::Error;
namespace zlib = platform::zlib;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(ErrorTest, ChainsAndDescribes) {
    Error inner = platform::posixError(ECONNRESET, "read");
    Error outer("HttpRequestErrorDomain", 1, "A connection failure occurred");
    outer.setFailureReason("the peer reset").setUnderlyingError(inner).setUserInfoValue("attempt", 2);
    EXPECT_TRUE(outer.is("HttpRequestErrorDomain", 1));
    ASSERT_TRUE(outer.underlyingError());
    EXPECT_EQ(outer.underlyingError()->domain(), platform::kPosixErrorDomain);
    EXPECT_EQ(outer.underlyingError()->code(), ECONNRESET);
    EXPECT_NE(outer.debugDescription().find("the peer reset"), std::string::npos);
    EXPECT_NE(outer.debugDescription().find("read: "), std::string::npos);
    EXPECT_EQ(outer.userInfo().at("attempt").integer(), 2);
    // Without a description a person still reads the domain and code.
    EXPECT_NE(Error("Sample Decoder", 3).localizedDescription().find("Sample Decoder error 3"),
              std::string::npos);
}

TEST(Base64Test, LinesBreakAfterFullLinesOnly) {
    std::string text(60, 'x');  // 80 characters
    std::string encoded = platform::base64Encode(text, 64);
    ASSERT_EQ(encoded.find("\r\n"), 64u);
    EXPECT_EQ(encoded.find("\r\n", 66), std::string::npos);
    EXPECT_EQ(platform::base64Decode(encoded), bytesOf(text));
    EXPECT_EQ(platform::base64Encode(std::string(48, 'x'), 64).find('\r'),
              std::string::npos);  // exactly one line
}

TEST(RandomTest, UuidsAreVersionFourAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = platform::uuidString();
        ASSERT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4');
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// Name-based identifiers follow the published algorithm (the DNS namespace's example) and depend on
// every byte of the namespace and the name.
TEST(RandomTest, NameBasedUuidsAreVersionFiveAndFollowTheirName) {
    const std::array<std::uint8_t, 16> dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    const auto name = bytesOf("python.org");
    EXPECT_EQ(platform::nameBasedUuidString(dns, name), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
    auto otherName = name;
    otherName.back() ^= 1;
    auto otherSpace = dns;
    otherSpace[15] ^= 1;
    EXPECT_NE(platform::nameBasedUuidString(dns, otherName), platform::nameBasedUuidString(dns, name));
    EXPECT_NE(platform::nameBasedUuidString(otherSpace, name), platform::nameBasedUuidString(dns, name));
}

TEST(ZlibTest, RoundTripsEveryFormatInOneByteChunks) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 37) + "\n";
    auto plain = bytesOf(text);
    for (auto format : {zlib::Format::Zlib, zlib::Format::Gzip, zlib::Format::Raw}) {
        auto packed = zlib::deflate(plain, format);
        ASSERT_LT(packed.size(), plain.size() / 4);
        EXPECT_EQ(zlib::inflate(packed, format), plain);
        // Fed one byte at a time, as a slow network hands it over.
        zlib::Inflater inflater(format);
        std::vector<std::uint8_t> out;
        for (auto byte : packed) ASSERT_TRUE(inflater.inflate(std::span(&byte, 1), out));
        EXPECT_TRUE(inflater.finished());
        EXPECT_EQ(out, plain);
    }
    // Auto tells zlib and gzip apart by their headers.
    EXPECT_EQ(zlib::inflate(zlib::deflate(plain, zlib::Format::Gzip), zlib::Format::Auto), plain);
    EXPECT_EQ(zlib::inflate(zlib::deflate(plain, zlib::Format::Zlib), zlib::Format::Auto), plain);
}

TEST(ZlibTest, DeflatesInChunksAcrossTheBufferSize) {
    std::vector<std::uint8_t> plain(4 * 262144);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>((i * 7919) >> 5);
    zlib::Deflater deflater(zlib::Format::Gzip);
    std::vector<std::uint8_t> packed;
    for (std::size_t at = 0; at < plain.size(); at += 262144)
        ASSERT_TRUE(deflater.deflate(std::span(plain).subspan(at, 262144), packed, false));
    ASSERT_TRUE(deflater.deflate({}, packed, true));
    EXPECT_TRUE(deflater.finished());
    EXPECT_EQ(zlib::inflate(packed, zlib::Format::Gzip), plain);
}

TEST(ZlibTest, RefusesDamagedTruncatedAndOversizedStreams) {
    auto packed = zlib::deflate(bytesOf(std::string(100000, 'a')), zlib::Format::Gzip);
    std::string error;
    auto truncated = std::span(packed).first(packed.size() - 5);
    EXPECT_FALSE(zlib::inflate(truncated, zlib::Format::Gzip, 1 << 20, &error));
    EXPECT_FALSE(error.empty());
    auto damaged = packed;
    damaged[damaged.size() - 6] ^= 0xFF;  // the CRC no longer matches
    EXPECT_FALSE(zlib::inflate(damaged, zlib::Format::Gzip));
    EXPECT_FALSE(zlib::inflate(packed, zlib::Format::Gzip, 50000, &error));  // a bomb stops at the limit
    EXPECT_FALSE(zlib::inflate(bytesOf("not compressed"), zlib::Format::Zlib));
    zlib::Inflater inflater(zlib::Format::Zlib);
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(inflater.inflate(bytesOf("garbage!"), out));
    EXPECT_FALSE(inflater.inflate(bytesOf("x"), out));  // stays failed until reset
}

class DeviceTest : public ::testing::Test {
protected:
    testsupport::TempHome home_;
};

TEST_F(DeviceTest, DescribesTheMachineAndHonoursOverrides) {
    using platform::Device;
    EXPECT_EQ(Device::model(), "PC");
    EXPECT_EQ(Device::systemName(), "Linux");
    EXPECT_FALSE(Device::machine().empty());
    Device::setOverrideForTesting(Device::Field::Machine, "armv7");
    EXPECT_EQ(Device::machine(), "armv7");
    Device::setOverrideForTesting(Device::Field::Machine, std::nullopt);
    EXPECT_NE(Device::machine(), "armv7");
}

TEST_F(DeviceTest, InstallationIdIsMadeOnceAndSharedByRacingThreads) {
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (auto& id : ids) threads.emplace_back([&id] { id = platform::Device::installationId(); });
    for (auto& t : threads) t.join();
    for (auto& id : ids) EXPECT_EQ(id, ids[0]);
    auto path = platform::Folders::applicationSupport() / "installation-id";
    std::ifstream(path) >> ids[1];
    EXPECT_EQ(ids[1], ids[0]);
    // A damaged file is replaced once and the new id then stays.
    std::ofstream(path) << "not an id";
    std::string fresh = platform::Device::installationId();
    EXPECT_NE(fresh, ids[0]);
    EXPECT_EQ(platform::Device::installationId(), fresh);
}

// The id's file is a person's to replace: a link to a device, a file far larger than an id or a FIFO
// there is refused at once (never read whole nor waited on) and replaced, and the new id then stays.
TEST_F(DeviceTest, AnIdFileThatIsNoSmallPlainFileIsReplacedNotReadWhole) {
    const auto path = platform::Folders::applicationSupport() / "installation-id";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a link to a device", [&] { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a file far larger than an id",
         [&] {
             std::ofstream(path) << "0A1B2C3D-0000-4000-8000-000000000000\n";
             std::filesystem::resize_file(path, std::uintmax_t{1} << 30);  // sparse
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove_all(path.parent_path());
        std::filesystem::create_directories(path.parent_path());
        make();
        const auto result = testsupport::runsWithinMemory(std::size_t{64} << 20, [] {
            const std::string id = platform::Device::installationId();
            return id == platform::Device::installationId() ? id : "a new id at every call";
        });
        ASSERT_TRUE(result.finished) << result.output;
        EXPECT_EQ(result.output.size(), 36u) << result.output;
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    }
}

// A link at the id's file is never written through: one leading to a person's notes, nowhere, a folder,
// or through a chain is set aside (kept as "installation-id.damaged") and a new id written in its place,
// what it led to left as it was. Reads take the same view: one leading to a file that holds an id is set
// aside too, and that file is left as it was.
TEST_F(DeviceTest, AnIdFileThatIsALinkIsNeverWrittenThrough) {
    namespace fs = std::filesystem;
    const auto folder = platform::Folders::applicationSupport();
    const auto path = folder / "installation-id";
    const std::string notes = "my notes\nline 2\n";
    const std::string kept = "0A1B2C3D-0000-4000-8000-000000000000";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a link to a person's notes", [&] { fs::create_symlink("../notes.txt", path); }},
        {"a link leading nowhere", [&] { fs::create_symlink("../made-by-no-one", path); }},
        {"a link to a folder", [&] { fs::create_symlink("..", path); }},
        {"a chain to the notes",
         [&] {
             fs::create_symlink("../notes.txt", folder / "first");
             fs::create_symlink("first", path);
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
        std::ofstream(folder.parent_path() / "notes.txt") << notes;
        make();
        const std::string id = platform::Device::installationId();
        EXPECT_EQ(id.size(), 36u) << id;
        EXPECT_EQ(platform::Device::installationId(), id);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(fs::is_symlink(folder / "installation-id.damaged"));
        EXPECT_EQ(platform::readWholeFile(folder.parent_path() / "notes.txt"), notes);
        EXPECT_FALSE(fs::exists(folder.parent_path() / "made-by-no-one"));
    }
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder);
    std::ofstream(folder.parent_path() / "shared-id") << kept << "\n";
    fs::create_symlink("../shared-id", path);
    EXPECT_NE(platform::Device::installationId(), kept);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_TRUE(fs::is_symlink(folder / "installation-id.damaged"));
    EXPECT_EQ(platform::readWholeFile(folder.parent_path() / "shared-id"), kept + "\n");
}

// Whatever stands at the id's name that holds no id is set aside in one line, and a new id made; a file
// that cannot be read for now is left as it is, and the run goes on with an id of its own.
TEST_F(DeviceTest, WhatHoldsNoIdIsSetAsideAndSaidAndTroubleLeavesTheFile) {
    namespace fs = std::filesystem;
    const auto folder = platform::Folders::applicationSupport();
    const auto path = folder / "installation-id";
    const std::string kept = "0A1B2C3D-0000-4000-8000-000000000000\n";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a file holding no id", [&] { std::ofstream(path) << "my notes\n"; }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a folder holding files",
         [&] {
             fs::create_directory(path);
             std::ofstream(path / "notes.txt") << "my notes\n";
         }},
        {"a hard link to an id",
         [&] {
             std::ofstream(folder.parent_path() / "shared-id") << kept;
             fs::create_hard_link(folder.parent_path() / "shared-id", path);
         }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(folder.parent_path());
        fs::create_directories(folder);
        make();
        std::vector<std::string> lines;
        platform::setLogSink([&](platform::LogLevel, std::string_view line) { lines.emplace_back(line); });
        const std::string id = platform::Device::installationId();
        platform::setLogSink({});
        EXPECT_EQ(id.size(), 36u) << id;
        EXPECT_NE(id + "\n", kept);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path.string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("kept as " + path.string() + ".damaged"), std::string::npos) << lines[0];
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "installation-id.damaged")));
    }
    // No descriptor left: in a child, so that the test's own descriptors are not at stake.
    fs::remove_all(folder.parent_path());
    fs::create_directories(folder);
    std::ofstream(path) << kept;
    const pid_t child = fork();
    if (child == 0) {
        std::vector<int> held;
        for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
        const std::string id = platform::Device::installationId();
        _exit(id.size() == 36 && id + "\n" != kept && id == platform::Device::installationId() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(platform::readWholeFile(path), kept);
    EXPECT_FALSE(fs::exists(folder / "installation-id.damaged"));
}

// What a maker of the id killed midway left ("installation-id.tmp-XXXXXX") goes at the first call of a
// process that finds the folder free, and nothing else does; a call that finds the folder held waits
// for nothing and makes the id all the same.
TEST_F(DeviceTest, WhatAKilledMakerOfTheIdLeftGoesOnceTheFolderIsFree) {
    namespace fs = std::filesystem;
    const auto folder = platform::Folders::applicationSupport();
    fs::create_directories(folder);
    const std::vector<std::string> stale = {"installation-id.tmp-a1B2c3", "installation-id.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"notes.txt.tmp-a1B2c3", "installation-id.tmp-toolong",
                                           "installation-id.damaged"};
    for (const auto& name : stale) std::ofstream(folder / name) << "0A1B2C3D";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    auto present = [&](const std::vector<std::string>& names) {
        return std::count_if(names.begin(), names.end(),
                             [&](const auto& name) { return fs::exists(folder / name); });
    };
    const int holder = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    platform::FolderLock::setWaitForTesting(std::chrono::milliseconds(0));
    const std::string id = platform::Device::installationId();
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(platform::Device::installationId(), id);
    EXPECT_EQ(present(stale), 2);
    close(holder);
    platform::FolderLock::setWaitForTesting(std::nullopt);
    EXPECT_EQ(platform::Device::installationId(), id);
    EXPECT_EQ(present(stale), 0);
    EXPECT_EQ(present(kept), 3);
}

TEST(BundleInfoTest, ReadsInfoPlistOrAnswersEmpty) {
    testsupport::TempHome home;
    platform::Bundle bundle(home.path());
    EXPECT_TRUE(bundle.infoDictionary().empty());
    platform::Bundle shipped(testsupport::bundleDir());
    EXPECT_EQ(shipped.infoString("CFBundleName"), "QAX");
    EXPECT_TRUE(shipped.infoString("CFBundleVersion"));
    EXPECT_FALSE(shipped.infoString("NoSuchKey"));
}

TEST(ClockDateTest, VirtualDateMovesWithTheVirtualClock) {
    platform::VirtualTimeScope scope;
    auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    platform::Clock::setCurrentDate(start);
    EXPECT_EQ(platform::Clock::currentDate(), start);
    platform::Clock::advance(std::chrono::seconds(90));
    EXPECT_EQ(platform::Clock::currentDate(), start + std::chrono::seconds(90));
}

}  // namespace

namespace {

using platform::Digest;

TEST(DigestTest, KnownVectors) {
    struct Case {
        Digest::Algorithm algorithm;
        const char* input;
        const char* hex;
    } cases[] = {
        {Digest::Algorithm::MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {Digest::Algorithm::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Digest::Algorithm::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {Digest::Algorithm::SHA256, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {Digest::Algorithm::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    };
    for (const auto& c : cases) EXPECT_EQ(Digest::hexHash(c.algorithm, c.input), c.hex) << c.input;
    EXPECT_EQ(Digest::hash(Digest::Algorithm::SHA512, "abc").size(), 64u);
    // RFC 2202 and RFC 2104, first test cases.
    EXPECT_EQ(Digest::hex(Digest::hmac(Digest::Algorithm::SHA1, std::string(20, '\x0b'), "Hi There")),
              "b617318655057264e28bc0b6fb378c8ef146be00");
    EXPECT_EQ(Digest::hex(Digest::hmac(Digest::Algorithm::MD5, std::string(16, '\x0b'), "Hi There")),
              "9294727a3638bb1c13f48ef8158bfc9d");
    EXPECT_EQ(Digest::hex(Digest::hmac(Digest::Algorithm::SHA1, "", "")),
              "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(DigestTest, PiecesGiveTheWholeDigest) {
    Digest::Context context(Digest::Algorithm::SHA256);
    context.update("a");
    context.update("bc");
    EXPECT_EQ(Digest::hex(context.finish()), Digest::hexHash(Digest::Algorithm::SHA256, "abc"));
}

}  // namespace
