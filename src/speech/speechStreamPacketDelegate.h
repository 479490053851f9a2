// The player side of a speech stream (speechStream.h): told when the parser is ready and when parsed
// packets wait, and asked at the end of the download whether anything more will play.
#pragma once

#include "audio/AudioFileStream.h"

class speechStream;

class speechStreamPacketDelegate {
public:
    virtual ~speechStreamPacketDelegate() = default;

    // The parser knows the format; packets follow.
    virtual void speechStreamReady(speechStream* stream,
                                   platform::audio::AudioFileStreamID audioStreamID) = 0;
    // A group of packets arrived after the player had taken every earlier one.
    virtual void speechStreamPackets(speechStream* stream) = 0;
    // The download ended after the parser became ready: true when nothing more will play and no
    // completion will come from the player (it could not set up, or never queued anything).
    virtual bool speechStreamEnded(speechStream* stream) = 0;
};
