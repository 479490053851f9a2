/*
 * Feeds downloaded speech bytes to an AudioFileStream parser and queues the packets it emits for a
 * player. streamOpenInput opens the parser, and streamData pushes bytes into it. The parser's
 * property and packet callbacks record the format, announce readiness to the player and append
 * packet batches. getNextPacket hands the batches out in order and arms a notification for when
 * the queue runs dry. streamEnd flushes the parser and tells the player the stream is over.
 */
#include "speech/speechStream.h"

#include "speech/stringWithFormat.h"

using namespace platform::audio;

std::shared_ptr<speechStream> speechStream::make(std::shared_ptr<serverProtocol> servers,
                                                 std::shared_ptr<speechStreamPacketDelegate> player) {
    return std::make_shared<speechStream>(Key(), std::move(servers), std::move(player));
}

speechStream::speechStream(Key, std::shared_ptr<serverProtocol> servers,
                           std::shared_ptr<speechStreamPacketDelegate> player)
    : servers_(std::move(servers)), player_(std::move(player)) {}

speechStream::~speechStream() {
    servers_->logStream("speechStream dealloc");
    closeParser();
}

void speechStream::closeParser() {
    // Does nothing once closed, so both the destructor and streamEnd may call it.
    if (!afsID_) return;
    AudioFileStreamClose(afsID_);
    afsID_ = nullptr;
}

bool speechStream::streamOpenInput(AudioFileTypeID fileTypeHint) {
    // Any earlier parser is discarded. this is the client pointer that both callbacks cast back.
    closeParser();
    hasPackets_ = false;
    const OSStatus status =
        AudioFileStreamOpen(this, afsPropertyListener, afsPacketListener, fileTypeHint, &afsID_);
    if (status != noErr) {
        servers_->logError(stringWithFormat("file stream error: %d", status));
        afsID_ = nullptr;
        return false;
    }
    // 262144 bytes is the largest packet size the parser is told to expect.
    const std::uint32_t maximumPacketSize = 262144;
    AudioFileStreamSetProperty(afsID_, kAudioFileStreamProperty_MaximumPacketSize, sizeof maximumPacketSize,
                               &maximumPacketSize);
    return true;
}

void speechStream::streamData(std::span<const std::uint8_t> data) {
    // Bytes are ignored without a parser or after streamEnd; a parse error is only logged.
    if (!afsID_ || hasEnd_) return;
    const OSStatus status =
        AudioFileStreamParseBytes(afsID_, static_cast<std::uint32_t>(data.size()), data.data(), 0);
    if (status != noErr) servers_->logError(stringWithFormat("tts stream parsing error:%d", status));
}

bool speechStream::streamEnd(std::optional<platform::Error> error) {
    connectionError_ = std::move(error);
    // The parser holds a last frame until it sees what follows; nothing follows now. It then says
    // whether the whole stream held any audio.
    if (afsID_ && !hasEnd_ &&
        AudioFileStreamParseBytes(afsID_, 0, nullptr, kAudioFileStreamParseFlag_EndOfData) ==
            kAudioFileStreamError_InvalidFile) {
        heldNoAudio_ = true;
        servers_->logStream("stream ended without MP3 audio");
    }
    // Set after the flush, so a second streamEnd skips the flush.
    hasEnd_ = true;
    // Once the parser has become ready, the player decides, and its speechStreamEnded answer is
    // returned (true without a player). Before readiness, no packets can follow, so the parser is
    // closed.
    if (streamStarted_) {
        if (!afsID_) return true;
        return !player_ || player_->speechStreamEnded(this);
    }
    closeParser();
    return true;
}

std::shared_ptr<packetStream> speechStream::getNextPacket() {
    // nextPacket_ counts batches handed out and endPacket_ counts batches added, so equality means
    // the queue is empty. The next added batch will then notify the player.
    if (nextPacket_ >= endPacket_) {
        enablePacketNotify_ = true;
        refCurrentPacket_.reset();
        servers_->logStream("getNextPacket not available");
        return nullptr;
    }
    enablePacketNotify_ = false;
    // The batch is also held in refCurrentPacket_ until the next call.
    refCurrentPacket_ = afsPackets_.front();
    afsPackets_.pop_front();
    ++nextPacket_;
    return refCurrentPacket_;
}

bool speechStream::packetsCompleted() const {
    // Complete when the end has arrived and the queue has drained, or when there is no parser at
    // all.
    return (hasEnd_ && afsPackets_.empty()) || !afsID_;
}

void speechStream::addPackets(const AudioStreamPacketDescription* descriptions, std::uint32_t numberPackets,
                              const void* inputData, std::uint32_t byteCount) {
    afsPackets_.push_back(packetStream::make(descriptions, numberPackets, inputData, byteCount, servers_));
    // framesPerPacket_ stays 0 until the data format is read; 10 packets of 1152 frames add 11520.
    audioFrames_ += std::uint64_t(numberPackets) * framesPerPacket_;
    const std::uint32_t oldEnd = endPacket_++;
    // The player is notified only for the first batch after a dry getNextPacket, and only while
    // notification is armed; disarming it makes this happen once per dry spell.
    if (oldEnd == nextPacket_ && enablePacketNotify_ && player_) {
        enablePacketNotify_ = false;
        player_->speechStreamPackets(this);
        servers_->logStream("packet transition");
    }
}

void speechStream::afsPropertyListener(void* client, AudioFileStreamID streamID,
                                       AudioFileStreamPropertyID propertyID, std::uint32_t* flags) {
    auto* self = static_cast<speechStream*>(client);
    self->servers_->logStream(stringWithFormat("stream property:%4.4s", fourCharString(propertyID).c_str()));
    if (propertyID == kAudioFileStreamProperty_DataFormat) {
        AudioStreamBasicDescription format{};
        std::uint32_t size = sizeof format;
        if (AudioFileStreamGetProperty(streamID, propertyID, &size, &format) == noErr) {
            self->sampleRate_ = format.mSampleRate;
            self->framesPerPacket_ = format.mFramesPerPacket;
        }
    }
    if (propertyID == kAudioFileStreamProperty_ReadyToProducePackets) {
        // streamStarted_ makes streamEnd defer to the player. Notification is armed after the
        // player hears of readiness, so the first batch notifies it.
        self->streamStarted_ = true;
        if (self->player_) self->player_->speechStreamReady(self, streamID);
        self->enablePacketNotify_ = true;
    }
    *flags |= kAudioFileStreamPropertyFlag_CacheProperty;
}

void speechStream::afsPacketListener(void* client, std::uint32_t byteCount, std::uint32_t packetCount,
                                     const void* data, AudioStreamPacketDescription* descriptions) {
    // Static trampoline: the parser's client pointer is this object.
    static_cast<speechStream*>(client)->addPackets(descriptions, packetCount, data, byteCount);
}
