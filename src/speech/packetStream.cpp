/*
 * Holds one parsed group of compressed packets and feeds it to audio queue buffers. The
 * constructor copies the bytes and keeps only the descriptions that lie in order inside them.
 * nextPacket_ then moves forward through the kept descriptions, either by skipNext or by
 * fetchNext, which copies a run of packets into a buffer. getDescCountFor sizes such a run
 * beforehand without moving.
 */
#include "speech/packetStream.h"

#include "speech/stringWithFormat.h"

#include <algorithm>
#include <cstring>

using platform::audio::AudioQueueBuffer;
using platform::audio::AudioStreamPacketDescription;

std::shared_ptr<packetStream> packetStream::make(const AudioStreamPacketDescription* descriptions,
                                                 std::uint32_t count, const void* dataBuffer,
                                                 std::uint32_t dataLength,
                                                 std::shared_ptr<serverProtocol> servers) {
    return std::make_shared<packetStream>(descriptions, count, dataBuffer, dataLength, std::move(servers));
}

packetStream::packetStream(const AudioStreamPacketDescription* descriptions, std::uint32_t count,
                           const void* dataBuffer, std::uint32_t dataLength,
                           std::shared_ptr<serverProtocol> servers)
    : numberBytes_(dataBuffer ? dataLength : 0), servers_(std::move(servers)) {
    const auto* bytes = static_cast<const std::uint8_t*>(dataBuffer);
    dataBuffer_.assign(bytes, bytes + numberBytes_);
    std::int64_t end = 0;  // of the last description kept
    for (std::uint32_t i = 0; descriptions && i < count; ++i) {
        const AudioStreamPacketDescription& d = descriptions[i];
        // The size is checked against the group before it is subtracted, so numberBytes_ -
        // mDataByteSize cannot wrap. Example: with 100 bytes, a packet at 90 of 20 bytes gives 90
        // > 80 and is skipped. A packet starting before the end of the last kept one is skipped
        // too.
        if (d.mStartOffset < end || d.mDataByteSize == 0 || d.mDataByteSize > numberBytes_ ||
            d.mStartOffset > static_cast<std::int64_t>(numberBytes_ - d.mDataByteSize)) {
            if (servers_)
                servers_->logError(stringWithFormat("packet %u skipped: %lld+%u outside a group of %u bytes",
                                                    i, static_cast<long long>(d.mStartOffset),
                                                    d.mDataByteSize, numberBytes_));
            continue;
        }
        packetBuffer_.push_back(d);
        end = d.mStartOffset + d.mDataByteSize;
    }
    numberPackets_ = static_cast<std::uint32_t>(packetBuffer_.size());
}

AudioStreamPacketDescription* packetStream::getNextDesc() {
    return nextPacket_ < numberPackets_ ? &packetBuffer_[nextPacket_] : nullptr;
}

std::uint32_t packetStream::getDescCountFor(std::uint32_t budget) const {
    if (nextPacket_ >= numberPackets_) return 0;
    const std::uint32_t remaining = numberPackets_ - nextPacket_;
    // A budget as large as the whole group holds every remaining packet.
    if (budget >= numberBytes_) return remaining;
    const std::int64_t start = packetBuffer_[nextPacket_].mStartOffset;
    if (nextPacket_ > 0 && static_cast<std::int64_t>(budget) >= numberBytes_ - start) return remaining;
    std::uint32_t count = 1;
    for (std::uint32_t k = nextPacket_ + 1; k < numberPackets_; ++k) {
        const AudioStreamPacketDescription& d = packetBuffer_[k];
        // The span runs from the first packet's start to packet k's end, gaps included, since
        // fetchNext copies that whole span. Example: packets of 400 bytes from offset 0 and a
        // budget of 1000 give spans of 800 and then 1200, so 2.
        if (d.mStartOffset - start + d.mDataByteSize > static_cast<std::int64_t>(budget)) break;
        ++count;
    }
    return count;
}

std::uint32_t packetStream::skipNext(std::uint32_t n) {
    const std::uint32_t skipped = std::min(n, numberPackets_ - nextPacket_);
    nextPacket_ += skipped;
    return skipped;
}

std::uint32_t packetStream::fetchNext(AudioQueueBuffer* buffer, std::uint32_t n) {
    n = std::min(n, numberPackets_ - nextPacket_);
    if (n == 0) return 0;
    AudioStreamPacketDescription* first = &packetBuffer_[nextPacket_];
    const AudioStreamPacketDescription& last = first[n - 1];
    const std::int64_t start = first->mStartOffset;
    const std::int64_t bytes = last.mStartOffset + last.mDataByteSize - start;
    if (bytes > static_cast<std::int64_t>(buffer->mAudioDataBytesCapacity)) {
        if (servers_)
            servers_->logError(
                stringWithFormat("%u packets of %lld bytes skipped: larger than a buffer of %u bytes", n,
                                 static_cast<long long>(bytes), buffer->mAudioDataBytesCapacity));
        // An oversized run is passed over rather than left in place, so the next call moves on
        // instead of failing on the same packets.
        nextPacket_ += n;
        return 0;
    }
    std::memcpy(buffer->mAudioData, dataBuffer_.data() + start, static_cast<std::size_t>(bytes));
    // Only the fetched descriptions, which now lie behind nextPacket_, are rebased, so later
    // counts still read offsets from the group's start.
    for (std::uint32_t i = 0; i < n; ++i) first[i].mStartOffset -= start;
    nextPacket_ += n;
    return static_cast<std::uint32_t>(bytes);
}
