// Who hears of a player's completions (playAudioStream.h), always on the main thread.
#pragma once

class playAudioStream;

class playStreamDelegate {
public:
    virtual ~playStreamDelegate() = default;

    // Playback paused at the end of the spoken content (extra audio may follow on play()).
    virtual void playStreamContentDone(playAudioStream* player) = 0;
    // Playback finished.
    virtual void playStreamDone(playAudioStream* player) = 0;
};
