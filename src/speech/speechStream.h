// The parser side of a spoken reply: takes the MP3 bytes as they download, parses them with an
// audio file stream (audio/AudioFileStream.h) and keeps the parsed packets, in arrival
// order, as packetStream groups until the player (speechStreamPacketDelegate) takes them.
// Main thread only: the download feeds it and the player takes from it there.
#pragma once

#include "audio/AudioFileStream.h"
#include "platform/Error.h"
#include "speech/packetStream.h"
#include "speech/serverProtocol.h"
#include "speech/speechStreamPacketDelegate.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>

class speechStream : public std::enable_shared_from_this<speechStream> {
public:
    // The player holds the parser side weakly, so it is always shared.
    static std::shared_ptr<speechStream> make(std::shared_ptr<serverProtocol> servers,
                                              std::shared_ptr<speechStreamPacketDelegate> player);
    struct Key {  // make() only
    private:
        Key() = default;
        friend class speechStream;
    };
    speechStream(Key, std::shared_ptr<serverProtocol> servers,
                 std::shared_ptr<speechStreamPacketDelegate> player);
    ~speechStream();
    speechStream(const speechStream&) = delete;
    speechStream& operator=(const speechStream&) = delete;

    // Opens the parser for the file type hint; false (logged) when it cannot.
    bool streamOpenInput(platform::audio::AudioFileTypeID fileTypeHint);
    // Parses the next piece of the download; ignored when the parser is closed or the download ended.
    void streamData(std::span<const std::uint8_t> data);
    // The download ended (with error, or nil). True when nothing more will play: the parser never
    // became ready, is closed, or the player has nothing to play.
    bool streamEnd(std::optional<platform::Error> error);

    // The oldest group the player has not taken, or nullptr (the player is then told when one comes).
    std::shared_ptr<packetStream> getNextPacket();
    // The download ended and no group waits, or the parser is closed.
    bool packetsCompleted() const;

    void addPackets(const platform::audio::AudioStreamPacketDescription* descriptions,
                    std::uint32_t numberPackets, const void* inputData, std::uint32_t byteCount);

    static void afsPropertyListener(void* client, platform::audio::AudioFileStreamID streamID,
                                    platform::audio::AudioFileStreamPropertyID propertyID,
                                    std::uint32_t* flags);
    static void afsPacketListener(void* client, std::uint32_t byteCount, std::uint32_t packetCount,
                                  const void* data,
                                  platform::audio::AudioStreamPacketDescription* descriptions);

    bool hasEnd() const { return hasEnd_; }
    bool streamStarted() const { return streamStarted_; }
    // The download ended and the parser found not one frame of audio in it.
    bool heldNoAudio() const { return heldNoAudio_; }
    // Seconds of audio parsed so far (the frames of every packet at the stream's rate).
    double audioSeconds() const {
        return sampleRate_ > 0 ? static_cast<double>(audioFrames_) / sampleRate_ : 0;
    }
    const std::optional<platform::Error>& connectionError() const { return connectionError_; }
    platform::audio::AudioFileStreamID afsID() const { return afsID_; }

private:
    void closeParser();

    std::shared_ptr<serverProtocol> servers_;
    std::shared_ptr<speechStreamPacketDelegate> player_;
    platform::audio::AudioFileStreamID afsID_ = nullptr;    // the open parser
    std::deque<std::shared_ptr<packetStream>> afsPackets_;  // parsed, not yet taken
    std::uint32_t nextPacket_ = 0;                          // groups taken by the player
    std::uint32_t endPacket_ = 0;                           // groups parsed
    std::shared_ptr<packetStream> refCurrentPacket_;        // the group last handed out
    std::optional<platform::Error> connectionError_;
    bool hasEnd_ = false;
    bool hasPackets_ = false;
    bool enablePacketNotify_ = false;  // tell the player when the next group arrives
    bool streamStarted_ = false;       // the parser is ready to produce packets
    bool heldNoAudio_ = false;         // the ended download held no audio frame
    double sampleRate_ = 0;            // of the stream, once its format is known
    std::uint32_t framesPerPacket_ = 0;
    std::uint64_t audioFrames_ = 0;  // in the packets parsed
};
