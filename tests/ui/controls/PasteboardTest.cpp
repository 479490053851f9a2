// Pasteboards in files under a temporary home: items and strings with their change count, what names
// are accepted, private files, a damaged file, and a second process (this test binary again) that
// sees the first one's change and makes its own.
#include "platform/Files.h"
#include "support/ChildProcess.h"
#include "support/FileContents.h"
#include "support/Strangers.h"
#include "support/TempHome.h"
#include "support/ui/UiTestSupport.h"
#include "ui/controls/Pasteboard.h"

#include <sys/stat.h>

#include <fstream>
#include <functional>

using namespace platform::ui;
using platform::Value;

namespace {

constexpr const char* kChildVariable = "QV_PASTEBOARD_CHILD";

class PasteboardTest : public uitest::UiTest {
protected:
    testsupport::TempHome home_;
};

// The second process's side: it works in the home of the process that started it.
class PasteboardChild : public uitest::UiTest {};

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST_F(PasteboardTest, ItemsAndStringsCountTheirChanges) {
    auto general = Pasteboard::general();
    EXPECT_EQ(general->changeCount(), 0);
    EXPECT_FALSE(general->string());
    general->setString("3 ft = 91.44 cm");
    EXPECT_EQ(general->string(), "3 ft = 91.44 cm");
    EXPECT_EQ(general->changeCount(), 1);

    // What the editor does to insert text: set the items aside, paste, put them back.
    const auto saved = general->items();
    general->setString("µ");
    general->setItems(saved);
    EXPECT_EQ(general->string(), "3 ft = 91.44 cm");
    EXPECT_EQ(general->changeCount(), 3);

    general->setItems(
        {{{"image/png", Value(Value::Data{1, 2, 3})}, {std::string(Pasteboard::kTextType), Value("a")}},
         {{std::string(Pasteboard::kTextType), Value("b")}}});
    EXPECT_EQ(general->numberOfItems(), 2u);
    EXPECT_EQ(general->strings(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(general->items()[0].at("image/png"), Value(Value::Data{1, 2, 3}));

    // Text that is not UTF-8 is never stored, not even in part.
    general->setString("caf\xC3");
    EXPECT_EQ(general->changeCount(), 4);
    general->setItems(
        {{{std::string(Pasteboard::kTextType), Value("\xFF\xFE")}, {"application/x-count", Value(1)}}});
    ASSERT_EQ(general->numberOfItems(), 1u);
    EXPECT_EQ(general->items()[0].count(std::string(Pasteboard::kTextType)), 0u);
    EXPECT_TRUE(general->isPersistent());
}

TEST_F(PasteboardTest, OnlyPlainNamesMakeFiles) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"general", true},
        {"com.example.user-token_2", true},
        {std::string(100, 'a'), true},
        {"a..b", true},
        {"", false},
        {".hidden", false},
        {"..", false},
        {"a/b", false},
        {"../escape", false},
        {"caf\xC3\xA9", false},
        {"with space", false},
        {std::string(101, 'a'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pasteboard::isValidName(c.name), c.valid) << c.name;
        if (!c.valid) {
            EXPECT_EQ(Pasteboard::withName(c.name, true), nullptr) << c.name;
        }
    }
    EXPECT_EQ(Pasteboard::withName("not-made", false), nullptr);
    auto made = Pasteboard::withName("made", true);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(made->isPersistent());
    EXPECT_EQ(made->changeCount(), 0);
    made->setPersistent(true);
    EXPECT_TRUE(Pasteboard::withName("made", false)->isPersistent());
    EXPECT_EQ(made->changeCount(), 0) << "persistence is not a change of the items";
    EXPECT_TRUE(Pasteboard::remove("made"));
    EXPECT_FALSE(Pasteboard::remove("made"));
    EXPECT_EQ(Pasteboard::withName("made", false), nullptr);
}

TEST_F(PasteboardTest, FilesArePrivateAndADamagedOneIsReplaced) {
    auto token = Pasteboard::withName("token", true);
    token->setString("secret");
    const auto file = Pasteboard::folder() / "token.plist";
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(Pasteboard::folder()), 0700u);

    std::ofstream(file, std::ios::trunc) << "<plist>not a pasteboard";
    EXPECT_EQ(token->changeCount(), 0);
    EXPECT_FALSE(token->string());
    token->setString("again");
    EXPECT_EQ(token->string(), "again");
    EXPECT_EQ(token->changeCount(), 1);
    EXPECT_EQ(modeOf(file), 0600u);
}

// A pasteboard's file is the program's own: a link standing in its place, wherever it leads (a person's
// notes, a pasteboard of theirs kept elsewhere, nowhere, a folder), is kept aside and never written
// through, and a hard link to a person's file is replaced, not written into. What writes killed midway
// left goes at the first change, and nothing else does.
TEST_F(PasteboardTest, AChangeNeverWritesThroughALinkAndSweepsWhatKilledWritesLeft) {
    namespace fs = std::filesystem;
    const fs::path folder = Pasteboard::folder();
    const fs::path person = home_.path() / "person";
    fs::create_directories(person / "folder");
    const std::string notes = "my notes\n";
    std::ofstream(person / "notes.txt") << notes;
    const std::vector<std::string> stale = {"general.plist.tmp-a1B2c3", "made.plist.tmp-Zz9Yy8"};
    const std::vector<std::string> kept = {"notes.txt.tmp-a1B2c3", "general.plist.tmp-toolong"};
    for (const auto& name : stale) std::ofstream(folder / name) << "half";
    for (const auto& name : kept) std::ofstream(folder / name) << "kept";
    auto theirs = Pasteboard::withName("theirs", true);
    theirs->setString("their text");
    fs::rename(folder / "theirs.plist", person / "theirs.plist");
    const std::string theirBytes = *platform::readWholeFile(person / "theirs.plist");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;  // what stands at the file's path
    };
    const Case cases[] = {
        {"notes", [&](const fs::path& at) { fs::create_symlink(person / "notes.txt", at); }},
        {"theirs", [&](const fs::path& at) { fs::create_symlink(person / "theirs.plist", at); }},
        {"nowhere", [&](const fs::path& at) { fs::create_symlink(person / "made-by-no-one", at); }},
        {"folder", [&](const fs::path& at) { fs::create_symlink(person / "folder", at); }},
        {"hard", [&](const fs::path& at) { fs::create_hard_link(person / "notes.txt", at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder / (std::string(c.name) + ".plist");
        c.make(file);
        const bool link = fs::is_symlink(file);
        const auto pasteboard = Pasteboard::withName(c.name, true);
        ASSERT_NE(pasteboard, nullptr);
        pasteboard->setString("copied");
        EXPECT_EQ(pasteboard->string(), "copied");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(fs::hard_link_count(file), 1u);
        EXPECT_EQ(fs::is_symlink(folder / (std::string(c.name) + ".plist.damaged")), link);
    }
    EXPECT_EQ(platform::readWholeFile(person / "notes.txt"), notes);
    EXPECT_EQ(platform::readWholeFile(person / "theirs.plist"), theirBytes);
    EXPECT_FALSE(fs::exists(person / "made-by-no-one"));
    EXPECT_TRUE(fs::is_empty(person / "folder"));
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(folder / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// A read takes the same view as a change: whatever stands at a pasteboard's name that is no file of ours
// is set aside whole at the first look (never followed or waited on) and the pasteboard reads as empty;
// a file that cannot be read for now is left, and no change writes over it.
TEST_F(PasteboardTest, AReadSetsAsideWhatIsNoFileOfOursAndTroubleLeavesTheFile) {
    namespace fs = std::filesystem;
    const fs::path folder = Pasteboard::folder();
    const fs::path theirs = home_.path() / "theirs.txt";
    std::ofstream(theirs) << "their text";
    for (const auto& stranger : testsupport::strangers()) {
        SCOPED_TRACE(stranger.what);
        if (stranger.needsRoot && geteuid() != 0) continue;
        const fs::path file = folder / "named.plist";
        fs::remove_all(file);
        fs::remove_all(folder / "named.plist.damaged");
        stranger.put(file, theirs);
        Pasteboard pasteboard("named");
        EXPECT_EQ(pasteboard.numberOfItems(), 0u);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder / "named.plist.damaged")));
        EXPECT_EQ(testsupport::readFile(theirs), "their text");
    }
    auto general = Pasteboard::general();
    general->setString("copied");
    const std::string bytes = testsupport::readFile(folder / "general.plist");
    EXPECT_TRUE(testsupport::inChild([&] {
        testsupport::useUpDescriptors();
        Pasteboard again(std::string(Pasteboard::kGeneralName));
        const bool empty = !again.string();
        again.setString("over it");
        return empty;
    }));
    EXPECT_EQ(testsupport::readFile(folder / "general.plist"), bytes);
    EXPECT_FALSE(fs::exists(folder / "general.plist.damaged"));
}

TEST_F(PasteboardTest, AnotherProcessSeesTheChangeAndMakesItsOwn) {
    auto shared = Pasteboard::withName("shared", true);
    shared->setString("from the parent");
    const auto before = shared->changeCount();
    ASSERT_EQ(testsupport::runThisTestBinary("PasteboardChild.*", {{kChildVariable, "1"}}), 0);
    EXPECT_EQ(shared->string(), "from the child");
    EXPECT_EQ(shared->changeCount(), before + 1);
    // The child's pasteboard that it did not make persistent went with it.
    EXPECT_EQ(Pasteboard::withName("child-scratch", false), nullptr);
    EXPECT_NE(Pasteboard::withName("child-kept", false), nullptr);
}

TEST_F(PasteboardChild, SeesTheChangeAndMakesItsOwn) {
    if (std::getenv(kChildVariable) == nullptr)
        GTEST_SKIP() << "run by PasteboardTest.AnotherProcessSeesTheChangeAndMakesItsOwn";
    auto shared = Pasteboard::withName("shared", false);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->string(), "from the parent");
    shared->setString("from the child");
    Pasteboard::withName("child-scratch", true);
    Pasteboard::withName("child-kept", true)->setPersistent(true);
}
