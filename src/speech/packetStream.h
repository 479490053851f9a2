// One group of MP3 packets as the stream parser delivered them (speechStream.h): a copy of their
// bytes and of their 16-byte descriptions, handed out to the player's queue buffers in order.
#pragma once

#include "audio/AudioQueue.h"
#include "audio/AudioTypes.h"
#include "speech/serverProtocol.h"

#include <cstdint>
#include <memory>
#include <vector>

class packetStream {
public:
    // Copies the descriptions and the bytes. Descriptions that do not lie within the bytes, in order
    // and without overlap, are left out (and logged): no fetch can then read outside the group.
    static std::shared_ptr<packetStream> make(
        const platform::audio::AudioStreamPacketDescription* descriptions, std::uint32_t count,
        const void* dataBuffer, std::uint32_t dataLength, std::shared_ptr<serverProtocol> servers);
    packetStream(const platform::audio::AudioStreamPacketDescription* descriptions, std::uint32_t count,
                 const void* dataBuffer, std::uint32_t dataLength, std::shared_ptr<serverProtocol> servers);

    // Description nextPacket, or nullptr when all are used.
    platform::audio::AudioStreamPacketDescription* getNextDesc();
    // How many descriptions from nextPacket fit in `budget` bytes; the first counts even alone.
    std::uint32_t getDescCountFor(std::uint32_t budget) const;
    // Passes over n descriptions (at most to the end); answers how many.
    std::uint32_t skipNext(std::uint32_t n);
    // Copies the bytes of the next n descriptions to the start of the buffer, rebases their offsets on
    // it and answers the byte count (0 when none are left). Packets that would not fit the buffer's
    // capacity are not copied: they are skipped and logged, and 0 is answered.
    std::uint32_t fetchNext(platform::audio::AudioQueueBuffer* buffer, std::uint32_t n);

    std::uint32_t nextPacket() const { return nextPacket_; }
    std::uint32_t numberPackets() const { return numberPackets_; }
    std::uint32_t numberBytes() const { return numberBytes_; }

private:
    std::uint32_t nextPacket_ = 0;     // index of the next description to use
    std::uint32_t numberPackets_ = 0;  // descriptions kept
    std::uint32_t numberBytes_ = 0;    // audio bytes
    std::vector<std::uint8_t> dataBuffer_;
    // Start offsets are rewritten in place when fetched (from the group's start to the buffer's).
    std::vector<platform::audio::AudioStreamPacketDescription> packetBuffer_;
    std::shared_ptr<serverProtocol> servers_;  // for logging
};
