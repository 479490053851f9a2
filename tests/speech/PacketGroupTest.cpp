// A group of packets: how many fit a byte budget, fetching them into a queue buffer, and
// descriptions that do not lie within the group's bytes.
#include "SpeechAudio.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace platform::audio;
using namespace speechtest;

namespace {

// Five packets of 100, 200, 300, 400 and 500 bytes, back to back (1,500 bytes; byte i holds i % 251).
struct Group {
    Group() {
        bytes.resize(1500);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
        std::int64_t offset = 0;
        for (std::uint32_t size : {100u, 200u, 300u, 400u, 500u}) {
            descriptions.push_back({offset, 0, size});
            offset += size;
        }
    }
    std::shared_ptr<packetStream> make() {
        return packetStream::make(descriptions.data(), static_cast<std::uint32_t>(descriptions.size()),
                                  bytes.data(), static_cast<std::uint32_t>(bytes.size()), servers);
    }
    std::vector<std::uint8_t> bytes;
    std::vector<AudioStreamPacketDescription> descriptions;
    std::shared_ptr<RecordingServers> servers = std::make_shared<RecordingServers>();
};

TEST(SpeechPlaybackPacketGroup, CountsTheDescriptionsThatFitABudget) {
    struct Case {
        std::uint32_t used;    // descriptions already taken
        std::uint32_t budget;  // bytes
        std::uint32_t fit;
    };
    const Case cases[] = {
        {0, 1500, 5},                            // the whole group
        {0, 1499, 4},                            // one byte short of the last packet
        {0, 300, 2},                             // exactly the first two
        {0, 50, 1},                              // a first packet larger than the budget still counts
        {2, 1200, 3},                            // the rest of the group fits
        {2, 1199, 2}, {4, 10, 1}, {5, 1500, 0},  // none left
    };
    Group group;
    for (const Case& c : cases) {
        const std::shared_ptr<packetStream> ps = group.make();
        ps->skipNext(c.used);
        EXPECT_EQ(ps->getDescCountFor(c.budget), c.fit) << c.used << " used, budget " << c.budget;
    }
}

TEST(SpeechPlaybackPacketGroup, FetchesPacketsIntoABufferRebasedOnItsStart) {
    Group group;
    const std::shared_ptr<packetStream> ps = group.make();
    std::vector<std::uint8_t> storage(1000, 0xEE);
    AudioQueueBuffer buffer{
        static_cast<std::uint32_t>(storage.size()), storage.data(), 0, nullptr, 0, nullptr, 0};

    EXPECT_EQ(ps->skipNext(1), 1u);
    AudioStreamPacketDescription* first = ps->getNextDesc();
    ASSERT_EQ(ps->fetchNext(&buffer, 2), 500u);  // packets of 200 and 300 bytes
    EXPECT_TRUE(std::equal(storage.begin(), storage.begin() + 500, group.bytes.begin() + 100));
    EXPECT_EQ(storage[500], 0xEE);  // nothing beyond
    EXPECT_EQ(first[0].mStartOffset, 0);
    EXPECT_EQ(first[1].mStartOffset, 200);
    EXPECT_EQ(ps->nextPacket(), 3u);

    // 900 bytes do not go into 800: not copied, skipped, logged.
    AudioQueueBuffer small{800, storage.data(), 0, nullptr, 0, nullptr, 0};
    std::fill(storage.begin(), storage.end(), 0xEE);
    EXPECT_EQ(ps->fetchNext(&small, 2), 0u);
    EXPECT_EQ(storage[0], 0xEE);
    EXPECT_EQ(ps->nextPacket(), 5u);
    EXPECT_EQ(group.servers->errors.size(), 1u);
    EXPECT_EQ(ps->fetchNext(&buffer, 1), 0u);  // none left
    EXPECT_EQ(ps->getNextDesc(), nullptr);
    EXPECT_EQ(ps->skipNext(3), 0u);
}

TEST(SpeechPlaybackPacketGroup, LeavesOutDescriptionsOutsideItsBytes) {
    Group group;
    group.descriptions = {
        {0, 0, 100},    {50, 0, 100},  // overlaps the one before
        {100, 0, 100},  {-5, 0, 10},   // before the start
        {1400, 0, 200},                // past the end
        {300, 0, 0},                   // empty
        {300, 0, 1200},                // up to the last byte
    };
    const std::shared_ptr<packetStream> ps = group.make();
    EXPECT_EQ(ps->numberPackets(), 3u);
    EXPECT_EQ(group.servers->errors.size(), 4u);
    EXPECT_EQ(ps->getDescCountFor(1500), 3u);
    std::vector<std::uint8_t> storage(1500);
    AudioQueueBuffer buffer{1500, storage.data(), 0, nullptr, 0, nullptr, 0};
    EXPECT_EQ(ps->fetchNext(&buffer, 3), 1500u);
}

}  // namespace
