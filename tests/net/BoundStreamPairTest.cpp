#include "net/BoundStreamPair.h"

#include "platform/Clock.h"
#include "platform/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using Status = net::InputStream::Status;

namespace {

struct Events : BoundOutputStreamDelegate {
    std::vector<StreamEvent> seen;
    void streamHandleEvent(BoundOutputStream&, StreamEvent event) override { seen.push_back(event); }
};

void drain() {
    while (RunLoop::current().runOnce(RunLoop::kDefaultMode, Clock::now())) {
    }
}

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t(0));
    return bytes;
}

TEST(BoundStreamPair, WritesAreBoundedByTheBufferAndReadInOrderWithSpaceEventsOnTheLoop) {
    VirtualTimeScope time;
    auto [in, out] = makeBoundStreamPair();
    Events events;
    out->setDelegate(&events);
    out->scheduleInRunLoop(RunLoop::current());
    ASSERT_TRUE(out->open());
    ASSERT_TRUE(in->open());
    drain();
    EXPECT_EQ(events.seen, (std::vector{StreamEvent::OpenCompleted, StreamEvent::HasSpaceAvailable}));

    std::uint8_t buffer[8192];
    EXPECT_EQ(in->read(buffer), net::InputStream::kWouldBlock);
    EXPECT_FALSE(in->hasBytesAvailable());

    const auto bytes = counting(5000);
    EXPECT_EQ(out->write(bytes), 4096) << "a partial write: the buffer holds 4,096 bytes";
    EXPECT_FALSE(out->hasSpaceAvailable());
    EXPECT_EQ(out->write(std::span(bytes).subspan(4096)), 0);
    events.seen.clear();
    drain();
    EXPECT_TRUE(events.seen.empty()) << "no space, no event";

    EXPECT_EQ(in->read(std::span(buffer, 1000)), 1000);
    drain();
    EXPECT_EQ(events.seen, std::vector{StreamEvent::HasSpaceAvailable});
    EXPECT_EQ(out->write(std::span(bytes).subspan(4096)), 904);
    out->close();
    EXPECT_EQ(in->read(buffer), 4000);
    EXPECT_TRUE(std::equal(buffer, buffer + 4000, bytes.begin() + 1000));
    EXPECT_EQ(in->read(buffer), 0) << "the end once the writer closed and all is read";
    EXPECT_EQ(in->status(), Status::AtEnd);
}

TEST(BoundStreamPair, AReaderThatGoesAwayEndsTheWriter) {
    VirtualTimeScope time;
    auto [in, out] = makeBoundStreamPair();
    Events events;
    out->setDelegate(&events);
    out->scheduleInRunLoop(RunLoop::current());
    out->open();
    in->open();
    drain();
    events.seen.clear();
    in->close();
    const std::uint8_t byte = 1;
    EXPECT_EQ(out->write(std::span(&byte, 1)), -1);
    ASSERT_TRUE(out->error());
    drain();
    EXPECT_EQ(events.seen, (std::vector{StreamEvent::EndEncountered, StreamEvent::ErrorOccurred}));

    out->setDelegate(nullptr);  // a cleared delegate hears nothing more
    out->close();
    drain();
    EXPECT_EQ(events.seen.size(), 2u);
}

TEST(BoundStreamPair, AWriterOnAnotherThreadAndAReaderHereSeeEveryByteInOrder) {
    auto [in, out] = makeBoundStreamPair();
    const auto bytes = counting(100000);
    in->open();
    out->open();
    std::thread writer([&, out = out] {
        for (std::size_t at = 0; at < bytes.size();) {
            const long n = out->write(std::span(bytes).subspan(at));
            ASSERT_GE(n, 0);
            at += static_cast<std::size_t>(n);
            if (n == 0) std::this_thread::yield();
        }
        out->close();
    });
    std::vector<std::uint8_t> got;
    std::uint8_t buffer[1500];
    for (long n; (n = in->read(buffer)) != 0;) {
        ASSERT_NE(n, -1);
        if (n > 0)
            got.insert(got.end(), buffer, buffer + n);
        else
            std::this_thread::yield();
    }
    writer.join();
    EXPECT_EQ(got, bytes);
}

}  // namespace
