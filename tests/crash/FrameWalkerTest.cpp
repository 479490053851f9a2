// The frame walker over chains of frame records laid out in memory the test owns, with both ways of
// reading memory safely, and the register table.
#include "crash/FrameWalker.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <vector>

namespace crash {
namespace {

// Frame records in the first of two pages; the second page is unreadable, for a chain that leads
// into memory nobody may read (and which lies above the records, as an older frame would).
class FakeStack {
public:
    FakeStack() {
        pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        memory_ = mmap(nullptr, 2 * pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        mprotect(static_cast<char*>(memory_) + pageSize_, pageSize_, PROT_NONE);
    }
    ~FakeStack() { munmap(memory_, 2 * pageSize_); }

    std::uint64_t record(int index) const { return reinterpret_cast<std::uint64_t>(words() + 2 * index); }
    std::uint64_t unreadable() const { return reinterpret_cast<std::uint64_t>(memory_) + pageSize_; }
    void link(int index, std::uint64_t savedFramePointer, std::uint64_t returnAddress) {
        words()[2 * index] = savedFramePointer;
        words()[2 * index + 1] = returnAddress;
    }

private:
    std::uint64_t* words() const { return static_cast<std::uint64_t*>(memory_); }
    void* memory_;
    std::size_t pageSize_;
};

constexpr std::uint64_t kPc = 0x401000;

// A context whose every register holds a value of its own: the register's slot number times 0x11.
ucontext_t contextWithFramePointer(std::uint64_t framePointer) {
    ucontext_t context{};
    for (int slot = 0; slot < NGREG; ++slot) context.uc_mcontext.gregs[slot] = slot * 0x11;
    context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(framePointer);
    context.uc_mcontext.gregs[REG_RIP] = kPc;
    context.uc_mcontext.gregs[REG_CSGSFS] = 0x0000'0063'002B'0033;  // fs 0x63, gs 0x2b, cs 0x33
    return context;
}

struct Walk {
    std::vector<std::uint64_t> pcs;
    int result;
};

Walk walk(const ucontext_t& context) {
    plframe_cursor_t cursor;
    EXPECT_EQ(plframe_cursor_init(&cursor, &context), PLFRAME_ESUCCESS);
    Walk walk;
    while ((walk.result = plframe_cursor_next(&cursor)) == PLFRAME_ESUCCESS) {
        std::uint64_t pc = 0;
        EXPECT_EQ(plframe_get_reg(&cursor, PLFRAME_REG_IP, &pc), PLFRAME_ESUCCESS);
        walk.pcs.push_back(pc);
    }
    return walk;
}

class FrameWalkerTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(plframe_read_use_pipe_for_testing(GetParam())); }
    void TearDown() override { plframe_read_use_pipe_for_testing(false); }
    FakeStack stack_;
};

TEST_P(FrameWalkerTest, FollowsTheChainToItsEnd) {
    stack_.link(0, stack_.record(1), 0x1111);
    stack_.link(1, stack_.record(2), 0x2222);
    stack_.link(2, 0, 0x3333);  // a zero frame pointer ends the chain
    Walk result = walk(contextWithFramePointer(stack_.record(0)));
    EXPECT_EQ(result.pcs, (std::vector<std::uint64_t>{kPc, 0x1111, 0x2222}));
    EXPECT_EQ(result.result, PLFRAME_ENOFRAME);
}

TEST_P(FrameWalkerTest, StopsAtACorruptedChainKeepingTheFramesRead) {
    // A record that points back down the stack.
    stack_.link(0, stack_.record(1), 0x1111);
    stack_.link(1, stack_.record(0), 0x2222);
    Walk descending = walk(contextWithFramePointer(stack_.record(0)));
    EXPECT_EQ(descending.pcs, (std::vector<std::uint64_t>{kPc, 0x1111}));
    EXPECT_EQ(descending.result, PLFRAME_EBADFRAME);

    // A record that points into unreadable memory: the read fails instead of faulting.
    stack_.link(1, stack_.unreadable(), 0x2222);
    Walk unreadable = walk(contextWithFramePointer(stack_.record(0)));
    EXPECT_EQ(unreadable.pcs, (std::vector<std::uint64_t>{kPc, 0x1111, 0x2222}));
    EXPECT_EQ(unreadable.result, PLFRAME_EBADFRAME);

    // A context whose frame pointer itself is unreadable has only its own frame.
    Walk noChain = walk(contextWithFramePointer(stack_.unreadable()));
    EXPECT_EQ(noChain.pcs, (std::vector<std::uint64_t>{kPc}));
    EXPECT_EQ(noChain.result, PLFRAME_EBADFRAME);
}

TEST_P(FrameWalkerTest, SafeReadCopiesGoodMemoryAndRefusesBadMemory) {
    const char text[] = "frame records";
    char copy[sizeof(text)] = {};
    EXPECT_EQ(plframe_read_addr(text, copy, sizeof(text)), 0);
    EXPECT_STREQ(copy, text);
    EXPECT_NE(plframe_read_addr(reinterpret_cast<const void*>(stack_.unreadable()), copy, 8), 0);
    // A range that starts readable and runs into the unreadable page fails as a whole.
    EXPECT_NE(plframe_read_addr(reinterpret_cast<const void*>(stack_.unreadable() - 4), copy, 8), 0);
    // After a partial copy the pipe holds nothing stale: the next read is exact.
    EXPECT_EQ(plframe_read_addr(text, copy, sizeof(text)), 0);
    EXPECT_STREQ(copy, text);
}

INSTANTIATE_TEST_SUITE_P(ReadWays, FrameWalkerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ThroughPipe" : "WithSystemCall"; });

TEST(FrameWalkerRegistersTest, FirstFrameHasEveryRegisterLaterFramesOnlyThePc) {
    FakeStack stack;
    stack.link(0, stack.record(1), 0x1111);
    stack.link(1, 0, 0);
    ucontext_t context = contextWithFramePointer(stack.record(0));
    plframe_cursor_t cursor;
    plframe_cursor_init(&cursor, &context);
    ASSERT_EQ(plframe_cursor_next(&cursor), PLFRAME_ESUCCESS);

    struct Expected {
        int regnum;
        const char* name;
        std::uint64_t value;
    };
    const Expected table[] = {
        {PLFRAME_X86_64_RAX, "rax", REG_RAX * 0x11},
        {PLFRAME_X86_64_RSP, "rsp", REG_RSP * 0x11},
        {PLFRAME_X86_64_RBP, "rbp", stack.record(0)},
        {PLFRAME_X86_64_R15, "r15", REG_R15 * 0x11},
        {PLFRAME_X86_64_RIP, "rip", kPc},
        {PLFRAME_X86_64_RFLAGS, "rflags", REG_EFL * 0x11},
        {PLFRAME_X86_64_CS, "cs", 0x33},
        {PLFRAME_X86_64_FS, "fs", 0x63},
        {PLFRAME_X86_64_GS, "gs", 0x2B},
    };
    for (const auto& expected : table) {
        std::uint64_t value = 0;
        EXPECT_EQ(plframe_get_reg(&cursor, expected.regnum, &value), PLFRAME_ESUCCESS) << expected.name;
        EXPECT_EQ(value, expected.value) << expected.name;
        EXPECT_STREQ(plframe_get_regname(expected.regnum), expected.name);
    }
    std::uint64_t value = 0;
    EXPECT_EQ(plframe_get_reg(&cursor, PLFRAME_REGISTER_COUNT, &value), PLFRAME_ENOTSUP);

    ASSERT_EQ(plframe_cursor_next(&cursor), PLFRAME_ESUCCESS);
    EXPECT_EQ(plframe_get_reg(&cursor, PLFRAME_X86_64_RIP, &value), PLFRAME_ESUCCESS);
    EXPECT_EQ(value, 0x1111u);
    EXPECT_EQ(plframe_get_reg(&cursor, PLFRAME_X86_64_RAX, &value), PLFRAME_ENOTSUP);
    EXPECT_EQ(plframe_get_reg(&cursor, PLFRAME_X86_64_RSP, &value), PLFRAME_ENOTSUP);
}

TEST(FrameWalkerRegistersTest, ErrorTextsAndThreadsNotSuspended) {
    EXPECT_STREQ(plframe_strerror(PLFRAME_ENOFRAME), "No frames are available");
    EXPECT_STREQ(plframe_strerror(PLFRAME_EBADFRAME), "Corrupted frame");
    EXPECT_STREQ(plframe_strerror(PLFRAME_EBADREG), "Invalid register");
    EXPECT_STREQ(plframe_strerror(42), "Unhandled error code");
    plframe_cursor_t cursor;
    EXPECT_EQ(plframe_cursor_thread_init(&cursor, getpid()), PLFRAME_EINTERNAL);
}

}  // namespace
}  // namespace crash
