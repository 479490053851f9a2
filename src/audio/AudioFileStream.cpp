/*
 * Turns an MP3 file fed in arbitrary pieces into packets. AudioFileStreamParseBytes appends each
 * piece to the parser's pending bytes and runs parse. parse walks from pos: it skips ID3 tags,
 * passes over bytes that are not a wanted frame to the next 0xFF, and takes a Layer III frame once
 * the header after it confirms it. Taken frames are copied back to back into out with one
 * description each. At the end of the call the consumed bytes are erased and deliver hands the
 * whole batch to the packets listener at once. The first frame fixes the format and triggers the
 * two property announcements, and GetProperty answers from that state between calls.
 */
#include "audio/AudioFileStream.h"

#include "audio/MPEGFrame.h"
#include "platform/Log.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace platform::audio;

// The parser's state between calls. Bytes not yet consumed wait in `pending` from `pos` on; bytes a
// tag still covers beyond them are counted in `skip`.
struct platform::audio::OpaqueAudioFileStreamID {
    // Passed back unchanged as the first argument of both listeners.
    void* client = nullptr;
    AudioFileStream_PropertyListenerProc propertyListener = nullptr;
    AudioFileStream_PacketsProc packetsListener = nullptr;

    // Only appended to by AudioFileStreamParseBytes and only trimmed at the end of parse, so
    // here() stays valid for the whole loop.
    std::vector<std::uint8_t> pending;
    std::size_t pos = 0;
    // Can exceed what is pending and carries over between calls: a 5,000-byte tag with 1,000 bytes
    // pending moves pos 1,000 and leaves 4,000 to skip next time.
    std::uint64_t skip = 0;
    bool afterFrame = false;  // pos is where the frame just taken ended (an ID3v1 trailer may start)
    bool haveFormat = false;  // the first frame was taken: format and readiness announced
    MPEGFrameHeader format;   // of the first frame; later frames must be of the same stream
    // Not used for parsing; GetProperty answers it back.
    std::uint32_t maximumPacketSize = 0;  // as set through the property; 0 until then
    std::uint32_t largestPacket = 0;      // of the packets delivered
    bool tookAudio = false;               // a packet of audio was taken (not only a Xing/Info frame)

    // Counted by passOver and end-of-data leftovers; logged and reset by reportGarbage.
    std::uint64_t garbageBytes = 0;  // skipped since the last frame, reported when sync comes back
    bool loggedFreeFormat = false;
    bool loggedOtherLayer = false;

    // The packets of the current call, back to back.
    std::vector<std::uint8_t> out;
    std::vector<AudioStreamPacketDescription> outDescriptions;

    void parse(bool endOfData);

private:
    std::size_t available() const { return pending.size() - pos; }
    const std::uint8_t* here() const { return pending.data() + pos; }
    // False when fewer than length bytes remain, so a tag name split across calls is not matched
    // early.
    bool startsWith(const char* tag, std::size_t length) const {
        return available() >= length && std::memcmp(here(), tag, length) == 0;
    }
    bool skipID3v2Tag();
    void passOver(MPEGHeaderKind kind);
    bool nextHeaderFollows(const MPEGFrameHeader& header) const;
    void take(const MPEGFrameHeader& header);
    void announce(AudioFileStreamPropertyID property);
    void reportGarbage();
    void deliver();
};

namespace {

// An ID3v2 tag opens with "ID3", two version bytes (not 0xFF), flags, and its size in four bytes of
// seven bits each; a footer of 10 bytes follows when flag 0x10 is set.
constexpr std::size_t kID3v2HeaderBytes = 10;
// An ID3v1 trailer has this fixed length with no size field.
constexpr std::size_t kID3v1TagBytes = 128;

}  // namespace

void OpaqueAudioFileStreamID::parse(bool endOfData) {
    for (;;) {
        // A pending skip is consumed first; when it outlasts the bytes at hand, the loop waits for
        // the next call.
        if (skip > 0) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(skip, available()));
            pos += n;
            skip -= n;
            if (skip > 0) break;
            continue;
        }
        // An ID3v2 tag is recognised at any position, not only at the start. With fewer than 10
        // bytes it waits for more data unless the data has ended. A failed check falls through to
        // header parsing, which passes the bytes over.
        if (startsWith("ID3", 3)) {
            if (available() < kID3v2HeaderBytes && !endOfData) break;
            if (skipID3v2Tag()) continue;
        } else if (afterFrame && startsWith("TAG", 3)) {
            skip = kID3v1TagBytes;
            afterFrame = false;
            continue;
        }
        // A frame header needs four bytes.
        if (available() < 4) break;

        MPEGFrameHeader header;
        const MPEGHeaderKind kind = parseMPEGHeader({here(), available()}, &header);
        // After the first frame, a Layer III header of a different stream is treated like any
        // other non-frame.
        if (kind != MPEGHeaderKind::Layer3 || (haveFormat && !header.sameStream(format))) {
            passOver(kind);
            continue;
        }
        // A frame of 417 bytes needs 421 bytes here, so the next header can be checked.
        if (available() < header.frameBytes + 4) {
            // The frame is taken once the header after it shows; at the end of the data it is
            // taken as soon as it is complete.
            if (!endOfData) break;
            // At the end of the data, a frame whose bytes are all present is taken unconfirmed. An
            // incomplete one stays and is counted as garbage below.
            if (available() < header.frameBytes) break;
        } else if (!nextHeaderFollows(header)) {
            passOver(MPEGHeaderKind::NoSync);
            continue;
        }
        take(header);
    }
    // Leftovers at the end, such as a partial frame or a short header, are counted as garbage and
    // dropped.
    if (endOfData && available() > 0 && skip == 0) {
        garbageBytes += available();
        pos = pending.size();
    }
    if (endOfData) reportGarbage();
    // Keeps only the unconsumed tail for the next call and rebases pos to it.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pos));
    pos = 0;
    // Runs after the erase; out is a separate vector, so the packets are unaffected.
    deliver();
}

// Skips the tag at pos; false when the bytes only look like one.
bool OpaqueAudioFileStreamID::skipID3v2Tag() {
    // Too short to check: the caller treats the bytes as no tag.
    if (available() < kID3v2HeaderBytes) return false;
    const std::uint8_t* tag = here();
    // Version bytes of 0xFF, or a size byte with its top bit set, do not make a tag.
    if (tag[3] == 0xFF || tag[4] == 0xFF || ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)) return false;
    // Size bytes 00 00 02 01 give 2·128+1 = 257, so skip becomes 10+257 = 267, or 277 with the
    // footer flag.
    const std::uint64_t size = (std::uint64_t(tag[6]) << 21) | (std::uint64_t(tag[7]) << 14) |
                               (std::uint64_t(tag[8]) << 7) | std::uint64_t(tag[9]);
    skip = kID3v2HeaderBytes + size + ((tag[5] & 0x10) ? kID3v2HeaderBytes : 0);
    afterFrame = false;
    return true;
}

// Moves past bytes that do not start a frame this parser takes, to the next possible sync byte.
void OpaqueAudioFileStreamID::passOver(MPEGHeaderKind kind) {
    // Each warning is logged once per stream.
    if (kind == MPEGHeaderKind::FreeFormat && !loggedFreeFormat) {
        loggedFreeFormat = true;
        platform::log(platform::LogLevel::Warning, "MP3 stream: free-format frames are not played; skipped");
    } else if (kind == MPEGHeaderKind::OtherLayer && !loggedOtherLayer) {
        loggedOtherLayer = true;
        platform::log(platform::LogLevel::Warning,
                      "MP3 stream: Layer I and II frames are not played; skipped");
    }
    afterFrame = false;
    // Searching from pos+1 always consumes at least one byte, so the loop progresses. Callers
    // ensure at least four bytes are available. With no 0xFF ahead, everything pending becomes
    // garbage.
    const void* sync = std::memchr(here() + 1, 0xFF, available() - 1);
    const std::size_t next =
        sync ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - pending.data())
             : pending.size();
    garbageBytes += next - pos;
    pos = next;
}

// Requires frameBytes+4 available (checked before the call). "TAG" also confirms, so the last
// frame before an ID3v1 trailer is taken.
bool OpaqueAudioFileStreamID::nextHeaderFollows(const MPEGFrameHeader& header) const {
    const std::span<const std::uint8_t> next(here() + header.frameBytes, 4);
    if (std::memcmp(next.data(), "TAG", 3) == 0) return true;
    MPEGFrameHeader nextHeader;
    return parseMPEGHeader(next, &nextHeader) == MPEGHeaderKind::Layer3 && nextHeader.sameStream(header);
}

// Garbage is logged before the frame that ends it. Properties are announced during parse, but the
// packets are delivered only when parse finishes.
void OpaqueAudioFileStreamID::take(const MPEGFrameHeader& header) {
    reportGarbage();
    const std::span<const std::uint8_t> frame(here(), header.frameBytes);
    const bool first = !haveFormat;
    if (first) {
        haveFormat = true;
        format = header;
        announce(kAudioFileStreamProperty_DataFormat);
        announce(kAudioFileStreamProperty_ReadyToProducePackets);
    }
    // Only the first frame can be a Xing/Info/VBRI frame. It still fixes the format and is
    // consumed, but gives no packet.
    if (!first || !isVBRInformationFrame(frame, header)) {
        tookAudio = true;
        // The description holds the offset in out, 0 variable frames and the frame's size.
        outDescriptions.push_back({static_cast<std::int64_t>(out.size()), 0, header.frameBytes});
        out.insert(out.end(), frame.begin(), frame.end());
        largestPacket = std::max(largestPacket, header.frameBytes);
    }
    pos += header.frameBytes;
    afterFrame = true;
}

// The flags start at zero, and anything the listener writes to them is ignored.
void OpaqueAudioFileStreamID::announce(AudioFileStreamPropertyID property) {
    std::uint32_t flags = 0;
    if (propertyListener) propertyListener(client, this, property, &flags);
}

void OpaqueAudioFileStreamID::reportGarbage() {
    if (garbageBytes == 0) return;
    platform::log(platform::LogLevel::Info,
                  "MP3 stream: skipped " + std::to_string(garbageBytes) + " bytes that were no frame");
    garbageBytes = 0;
}

// Without a packets listener the batch is still cleared, so the packets are dropped.
void OpaqueAudioFileStreamID::deliver() {
    if (outDescriptions.empty()) return;
    if (packetsListener)
        packetsListener(client, static_cast<std::uint32_t>(out.size()),
                        static_cast<std::uint32_t>(outDescriptions.size()), out.data(),
                        outDescriptions.data());
    out.clear();
    outDescriptions.clear();
}

namespace platform::audio {

OSStatus AudioFileStreamOpen(void* inClientData, AudioFileStream_PropertyListenerProc inPropertyListenerProc,
                             AudioFileStream_PacketsProc inPacketsProc, AudioFileTypeID inFileTypeHint,
                             AudioFileStreamID* outAudioFileStream) {
    if (!outAudioFileStream) return kAudioFileStreamError_InvalidParameter;
    *outAudioFileStream = nullptr;
    // A hint of 0 is accepted as MP3.
    if (inFileTypeHint != 0 && inFileTypeHint != kAudioFileMP3Type)
        return kAudioFileStreamError_UnsupportedFileType;
    auto stream = std::make_unique<OpaqueAudioFileStreamID>();
    stream->client = inClientData;
    stream->propertyListener = inPropertyListenerProc;
    stream->packetsListener = inPacketsProc;
    // The handle owns the parser until AudioFileStreamClose.
    *outAudioFileStream = stream.release();
    return noErr;
}

OSStatus AudioFileStreamParseBytes(AudioFileStreamID inAudioFileStream, std::uint32_t inDataByteSize,
                                   const void* inData, std::uint32_t inFlags) {
    // A null data pointer is allowed only with zero bytes.
    if (!inAudioFileStream || (inDataByteSize > 0 && !inData)) return kAudioFileStreamError_InvalidParameter;
    const auto* bytes = static_cast<const std::uint8_t*>(inData);
    if (inDataByteSize > 0)
        inAudioFileStream->pending.insert(inAudioFileStream->pending.end(), bytes, bytes + inDataByteSize);
    const bool endOfData = (inFlags & kAudioFileStreamParseFlag_EndOfData) != 0;
    inAudioFileStream->parse(endOfData);
    // tookAudio lasts for the stream's life, so InvalidFile comes only at the end and only when no
    // audio packet was ever taken. This call's packets have already been delivered by then.
    return endOfData && !inAudioFileStream->tookAudio ? kAudioFileStreamError_InvalidFile : noErr;
}

OSStatus AudioFileStreamGetProperty(AudioFileStreamID inAudioFileStream,
                                    AudioFileStreamPropertyID inPropertyID, std::uint32_t* ioPropertyDataSize,
                                    void* outPropertyData) {
    if (!inAudioFileStream || !ioPropertyDataSize || !outPropertyData)
        return kAudioFileStreamError_InvalidParameter;
    const OpaqueAudioFileStreamID& s = *inAudioFileStream;
    // Copies the whole value only when the caller's buffer is large enough; otherwise nothing is
    // written.
    auto answer = [&](const auto& value) {
        if (*ioPropertyDataSize < sizeof value) return kAudioFileStreamError_BadPropertySize;
        std::memcpy(outPropertyData, &value, sizeof value);
        *ioPropertyDataSize = sizeof value;
        return noErr;
    };
    switch (inPropertyID) {
        case kAudioFileStreamProperty_ReadyToProducePackets:
            return answer(std::uint32_t{s.haveFormat ? 1u : 0u});
        case kAudioFileStreamProperty_MaximumPacketSize:
            // The value set through SetProperty wins. Otherwise the answer is the largest packet
            // delivered so far, 0 before any.
            return answer(s.maximumPacketSize ? s.maximumPacketSize : s.largestPacket);
        case kAudioFileStreamProperty_DataFormat:
        case kAudioFileStreamProperty_PacketSizeUpperBound:
            break;
        default:
            return kAudioFileStreamError_UnsupportedProperty;
    }
    if (!s.haveFormat) return kAudioFileStreamError_DataUnavailable;
    if (inPropertyID == kAudioFileStreamProperty_PacketSizeUpperBound)
        return answer(largestLayer3FrameBytes(s.format.sampleRate));
    // Variable-size compressed packets, so the byte-per-packet and byte-per-frame fields stay 0;
    // frames per packet comes from the header.
    const AudioStreamBasicDescription format = {
        static_cast<double>(s.format.sampleRate),
        kAudioFormatMPEGLayer3,
        0,
        0,
        s.format.samplesPerFrame,
        0,
        static_cast<std::uint32_t>(s.format.channels),
        0,
        0,
    };
    return answer(format);
}

OSStatus AudioFileStreamSetProperty(AudioFileStreamID inAudioFileStream,
                                    AudioFileStreamPropertyID inPropertyID, std::uint32_t inPropertyDataSize,
                                    const void* inPropertyData) {
    if (!inAudioFileStream || !inPropertyData) return kAudioFileStreamError_InvalidParameter;
    if (inPropertyID != kAudioFileStreamProperty_MaximumPacketSize)
        return kAudioFileStreamError_UnsupportedProperty;
    if (inPropertyDataSize < sizeof(std::uint32_t)) return kAudioFileStreamError_BadPropertySize;
    // Larger sizes are accepted; only the first four bytes are read.
    std::memcpy(&inAudioFileStream->maximumPacketSize, inPropertyData, sizeof(std::uint32_t));
    return noErr;
}

OSStatus AudioFileStreamClose(AudioFileStreamID inAudioFileStream) {
    if (!inAudioFileStream) return kAudioFileStreamError_InvalidParameter;
    // Takes back the ownership that AudioFileStreamOpen released and deletes the parser.
    std::unique_ptr<OpaqueAudioFileStreamID> owned(inAudioFileStream);
    return noErr;
}

}  // namespace platform::audio
