#!/usr/bin/env python3
"""Makes the MP3 replies the speech playback tests and benchmark play, as the speech service would send them.

    gen_speech_audio.py --lame LAME_COMMAND OUTDIR NAME...

For every NAME (see FIXTURES) it synthesises tones, noise bursts and silence as a 16-bit mono WAV
(the noise is seeded, so the same script gives the same files), encodes it with the lame encoder into
OUTDIR/speech_NAME.mp3 and writes OUTDIR/speech_NAME.txt, one "key value" per line:

    content_ms   the spoken content, as the reply's content-time header would say
    total_ms     all audio, as its time-length header would say (more than content_ms: extra audio)
    rate         sample rate, Hz
    frames       audio frames in the file (a Xing/Info frame is not counted)
    frame_samples samples per frame (1152 for MPEG-1, 576 for MPEG-2)
    largest_frame bytes of the largest audio frame

The frame counts come from a walk over the encoded file written here, independently of the player's
own parser, so the tests can check one against the other.
"""

import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave

# name: (rate, lame options, content seconds or None for all, segments)
# A segment is (kind, seconds, argument): tone (Hz), noise (peak), silence.
FIXTURES = {
    # 2.5 s of content at 44.1 kHz, constant bitrate.
    "cbr_2500ms": (44100, ["--cbr", "-b", "64"], None,
                   [("tone", 0.8, 440), ("noise", 0.2, 0.5), ("silence", 0.3, None), ("tone", 1.2, 660)]),
    # 1.0 s of content (a 440 Hz tone) and 1.5 s of extra audio after it (noise, then 880 Hz).
    "content_extra": (44100, ["--cbr", "-b", "64"], 1.0,
                      [("tone", 1.0, 440), ("noise", 0.3, 0.4), ("tone", 1.2, 880)]),
    # Variable bitrate (a Xing frame first) behind an ID3v2 tag, with an ID3v1 trailer.
    "vbr_id3": (44100, ["-V", "4", "--add-id3v2", "--tt", "Speech fixture", "--tv", "TSSE=QAX"], None,
                [("tone", 0.5, 330), ("noise", 0.4, 0.6), ("silence", 0.2, None), ("tone", 0.9, 990)]),
    # 22.05 kHz: MPEG-2, 576 samples per frame.
    "mpeg2_22k": (22050, ["--cbr", "-b", "32"], None, [("tone", 0.7, 440), ("silence", 0.2, None), ("tone", 0.6, 550)]),
    # 6 s of content: longer than the player queues ahead, so that stopping skips audio.
    "content_6s": (44100, ["--cbr", "-b", "64"], None, [("tone", 3.0, 440), ("tone", 3.0, 660)]),
    # A minute, for the benchmark.
    "60s": (44100, ["--cbr", "-b", "64"], None,
            [("tone", 4.0, 220 + 55 * i) if i % 3 else ("noise", 4.0, 0.3) for i in range(15)]),
}


def synthesise(rate, segments, seed):
    rng = random.Random(seed)
    samples = []
    for kind, seconds, argument in segments:
        count = int(round(seconds * rate))
        fade = min(count // 2, int(0.005 * rate))  # no clicks at the seams
        for i in range(count):
            gain = min(1.0, (i + 1) / fade, (count - i) / fade) if fade else 1.0
            if kind == "tone":
                value = 0.5 * math.sin(2 * math.pi * argument * i / rate)
            elif kind == "noise":
                value = argument * (rng.random() * 2 - 1)
            else:
                value = 0.0
            samples.append(int(round(32767 * gain * value)))
    return samples


def write_wave(path, rate, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(struct.pack("<%dh" % len(samples), *samples))


BITRATES_MPEG1 = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
BITRATES_MPEG2 = [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
RATES = {3: [44100, 48000, 32000], 2: [22050, 24000, 16000], 0: [11025, 12000, 8000]}


def walk_frames(data):
    """(frames, samples per frame, largest frame) of the Layer III frames after any ID3v2 tag."""
    pos = 0
    if data[:3] == b"ID3":
        size = (data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9]
        pos = 10 + size + (10 if data[5] & 0x10 else 0)
    frames, largest, samples_per_frame, first = 0, 0, 0, True
    while pos + 4 <= len(data) and data[pos:pos + 3] != b"TAG":
        b1, b2, b3 = data[pos + 1], data[pos + 2], data[pos + 3]
        if data[pos] != 0xFF or (b1 & 0xE0) != 0xE0 or ((b1 >> 1) & 3) != 1:
            raise SystemExit("gen_speech_audio: no Layer III frame at byte %d" % pos)
        version = (b1 >> 3) & 3
        mpeg1 = version == 3
        bitrate = (BITRATES_MPEG1 if mpeg1 else BITRATES_MPEG2)[b2 >> 4]
        rate = RATES[version][(b2 >> 2) & 3]
        length = (144 if mpeg1 else 72) * bitrate * 1000 // rate + ((b2 >> 1) & 1)
        samples_per_frame = 1152 if mpeg1 else 576
        mono = (b3 >> 6) == 3
        side = (17 if mono else 32) if mpeg1 else (9 if mono else 17)
        tag_at = pos + 4 + (0 if b1 & 1 else 2) + side
        is_info = first and data[tag_at:tag_at + 4] in (b"Xing", b"Info")
        if not is_info:
            frames += 1
            largest = max(largest, length)
        first = False
        pos += length
    return frames, samples_per_frame, largest


def make(lame, outdir, name):
    rate, options, content, segments = FIXTURES[name]
    samples = synthesise(rate, segments, name)
    total = sum(seconds for _, seconds, _ in segments)
    mp3 = os.path.join(outdir, "speech_%s.mp3" % name)
    with tempfile.TemporaryDirectory() as scratch:
        wav = os.path.join(scratch, "speech.wav")
        write_wave(wav, rate, samples)
        subprocess.run([lame, "--quiet", "-m", "m"] + options + [wav, mp3], check=True)
    with open(mp3, "rb") as f:
        frames, frame_samples, largest = walk_frames(f.read())
    with open(os.path.join(outdir, "speech_%s.txt" % name), "w") as f:
        f.write("content_ms %d\n" % round(1000 * (content if content is not None else total)))
        f.write("total_ms %d\n" % round(1000 * total))
        f.write("rate %d\nframes %d\nframe_samples %d\nlargest_frame %d\n" % (rate, frames, frame_samples, largest))


def main(argv):
    if len(argv) < 4 or argv[1] != "--lame":
        raise SystemExit(__doc__)
    lame, outdir, names = argv[2], argv[3], argv[4:]
    os.makedirs(outdir, exist_ok=True)
    for name in names:
        if name not in FIXTURES:
            raise SystemExit("gen_speech_audio: no fixture named %s" % name)
        make(lame, outdir, name)


if __name__ == "__main__":
    main(sys.argv)
