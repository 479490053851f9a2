#!/usr/bin/env python3
"""Synthesises the bundle's interface sounds from the recipes of data/sounds/sounds.txt.

    gen_sounds.py RECIPES OUTDIR [--report]

Writes OUTDIR/<name>.wav for every sound of RECIPES: 16-bit mono PCM at 22,050 Hz. The noise of each
sound comes from a generator seeded with the sound's name, so the same recipes give the same files.
--report prints the length and peak of each sound, and the jump at the seam of looping ones.

A recipe is a "sound" line followed by indented layers, which are mixed:

    sound NAME SECONDS [loop] [peak P]
      tone HZ[..HZ2] [shape sine|triangle|square|saw] [ENVELOPE]
      noise [lowpass HZ[..HZ2]] [highpass HZ] [ENVELOPE]
      clicks COUNT [highpass HZ] [ENVELOPE]

ENVELOPE is any of: gain G, at SECONDS (start), for SECONDS (length; default to the end), attack
SECONDS (linear rise), decay SECONDS (exponential time constant), release SECONDS (linear fall at
the end), tremolo HZ DEPTH. HZ..HZ2 sweeps exponentially over the layer. The mix is scaled so that
its peak is P of full scale (default 0.7).

A looping sound must repeat without a click: its layers span the whole sound, tones and tremolos
are rounded to whole periods of the sound's length, noise is filtered around the loop, and neither
sweeps nor attack, decay or release are allowed.
"""

import math
import random
import struct
import sys
import wave

RATE = 22050
NYQUIST = RATE / 2
MAX_HARMONICS = 24


class RecipeError(Exception):
    pass


class Layer:
    def __init__(self, kind, args, line):
        self.kind = kind
        self.line = line
        self.freq = None  # (start, end) Hz for tones
        self.count = 0  # clicks
        self.shape = "sine"
        self.lowpass = None  # (start, end) Hz
        self.highpass = None
        self.gain = 1.0
        self.at = 0.0
        self.length = None
        self.attack = None
        self.decay = None
        self.release = None
        self.tremolo = None  # (Hz, depth)
        self._parse(args)

    def _parse(self, args):
        words = list(args)
        if self.kind == "tone":
            if not words:
                raise RecipeError(f"line {self.line}: tone needs a frequency")
            self.freq = parse_range(words.pop(0), self.line)
        elif self.kind == "clicks":
            if not words or not words[0].isdigit():
                raise RecipeError(f"line {self.line}: clicks needs a count")
            self.count = int(words.pop(0))
        while words:
            key = words.pop(0)
            if key == "tremolo":
                if len(words) < 2:
                    raise RecipeError(f"line {self.line}: tremolo needs a rate and a depth")
                self.tremolo = (number(words.pop(0), self.line), number(words.pop(0), self.line))
                continue
            if not words:
                raise RecipeError(f"line {self.line}: {key} needs a value")
            value = words.pop(0)
            if key == "shape" and self.kind == "tone":
                if value not in ("sine", "triangle", "square", "saw"):
                    raise RecipeError(f"line {self.line}: unknown shape {value}")
                self.shape = value
            elif key == "lowpass" and self.kind == "noise":
                self.lowpass = parse_range(value, self.line)
            elif key == "highpass" and self.kind in ("noise", "clicks"):
                self.highpass = number(value, self.line)
            elif key in ("gain", "at", "attack", "decay", "release"):
                setattr(self, key, number(value, self.line))
            elif key == "for":
                self.length = number(value, self.line)
            else:
                raise RecipeError(f"line {self.line}: unknown setting {key} for {self.kind}")


class Recipe:
    def __init__(self, name, seconds, loop, peak, line):
        self.name = name
        self.seconds = seconds
        self.loop = loop
        self.peak = peak
        self.line = line
        self.layers = []


def number(text, line):
    try:
        return float(text)
    except ValueError:
        raise RecipeError(f"line {line}: {text!r} is not a number") from None


def parse_range(text, line):
    if ".." in text:
        start, end = text.split("..", 1)
        return number(start, line), number(end, line)
    value = number(text, line)
    return value, value


def parse_recipes(text):
    recipes = []
    for number_, raw in enumerate(text.splitlines(), 1):
        line = raw.split("#", 1)[0].rstrip()
        if not line.strip():
            continue
        words = line.split()
        if not raw[0].isspace():
            if words[0] != "sound" or len(words) < 3:
                raise RecipeError(f"line {number_}: expected 'sound NAME SECONDS'")
            loop = "loop" in words[3:]
            peak = 0.7
            if "peak" in words[3:]:
                index = words.index("peak", 3)
                if index + 1 >= len(words):
                    raise RecipeError(f"line {number_}: peak needs a value")
                peak = number(words[index + 1], number_)
            recipes.append(Recipe(words[1], number(words[2], number_), loop, peak, number_))
            continue
        if not recipes:
            raise RecipeError(f"line {number_}: a layer before any sound")
        if words[0] not in ("tone", "noise", "clicks"):
            raise RecipeError(f"line {number_}: unknown layer {words[0]}")
        recipes[-1].layers.append(Layer(words[0], words[1:], number_))
    names = [r.name for r in recipes]
    duplicates = {n for n in names if names.count(n) > 1}
    if duplicates:
        raise RecipeError(f"sounds defined twice: {', '.join(sorted(duplicates))}")
    return recipes


def whole_periods(freq, seconds):
    """The frequency nearest freq that repeats a whole number of times (at least once) in seconds."""
    return max(1, round(freq * seconds)) / seconds


def check_loop_layer(recipe, layer):
    where = f"line {layer.line}: looping sound {recipe.name}"
    if layer.at or layer.length is not None:
        raise RecipeError(f"{where}: layers must span the whole sound")
    if layer.attack or layer.decay or layer.release:
        raise RecipeError(f"{where}: no attack, decay or release")
    if layer.freq and layer.freq[0] != layer.freq[1]:
        raise RecipeError(f"{where}: no sweeps")
    if layer.lowpass and layer.lowpass[0] != layer.lowpass[1]:
        raise RecipeError(f"{where}: no sweeps")
    if layer.kind == "clicks":
        raise RecipeError(f"{where}: no clicks")


def harmonics(shape):
    """(multiple, amplitude) pairs of a band-limited waveform."""
    if shape == "sine":
        return [(1, 1.0)]
    if shape == "square":
        return [(k, 1.0 / k) for k in range(1, 2 * MAX_HARMONICS, 2)]
    if shape == "triangle":
        return [(k, (-1) ** (k // 2) / (k * k)) for k in range(1, 2 * MAX_HARMONICS, 2)]
    return [(k, 1.0 / k) for k in range(1, MAX_HARMONICS + 1)]  # saw


def sweep(rng, t, span):
    start, end = rng
    if start == end or span <= 0:
        return start
    return start * (end / start) ** min(1.0, t / span)


def one_pole(samples, cutoffs, circular):
    """Low-pass filtered samples; cutoffs gives each sample's cutoff (Hz). Circular filtering runs
    over the samples twice so that the end flows into the start."""
    out = [0.0] * len(samples)
    y = 0.0
    for _ in range(2 if circular else 1):
        for i, x in enumerate(samples):
            a = 1.0 - math.exp(-2.0 * math.pi * cutoffs(i) / RATE)
            y += a * (x - y)
            out[i] = y
    return out


def envelope(layer, t, span):
    level = layer.gain
    if layer.attack and t < layer.attack:
        level *= t / layer.attack
    if layer.decay:
        level *= math.exp(-t / layer.decay)
    if layer.release and t > span - layer.release:
        level *= max(0.0, (span - t) / layer.release)
    if layer.tremolo:
        rate, depth = layer.tremolo
        level *= 1.0 - depth * 0.5 * (1.0 - math.cos(2.0 * math.pi * rate * t))
    return level


def render_layer(recipe, layer, rng):
    total = round(recipe.seconds * RATE)
    start = round(layer.at * RATE)
    span = recipe.seconds - layer.at if layer.length is None else layer.length
    count = max(0, min(total - start, round(span * RATE)))
    if recipe.loop:
        check_loop_layer(recipe, layer)
        if layer.freq:
            f = whole_periods(layer.freq[0], recipe.seconds)
            layer.freq = (f, f)
        if layer.tremolo:
            layer.tremolo = (whole_periods(layer.tremolo[0], recipe.seconds), layer.tremolo[1])
    elif layer.release is None:
        layer.release = min(0.005, span / 4)  # no click where the layer ends
    if not recipe.loop and layer.attack is None:
        layer.attack = 0.001 if layer.kind != "tone" else 0.002

    if layer.kind == "tone":
        partials = harmonics(layer.shape)
        samples = []
        # Start where the waveform runs gently (not on the jump of a saw or square), so neither the
        # onset nor a loop's seam clicks.
        phase = {"saw": math.pi, "square": math.pi / 2}.get(layer.shape, 0.0)
        for i in range(count):
            f = sweep(layer.freq, i / RATE, span)
            samples.append(sum(a * math.sin(k * phase) for k, a in partials if k * f < NYQUIST * 0.9))
            phase += 2.0 * math.pi * f / RATE
    elif layer.kind == "noise":
        samples = [rng.uniform(-1.0, 1.0) for _ in range(count)]
        if layer.highpass:
            low = one_pole(samples, lambda i: layer.highpass, recipe.loop)
            samples = [x - y for x, y in zip(samples, low)]
        if layer.lowpass:
            cut = lambda i: sweep(layer.lowpass, i / RATE, span)
            samples = one_pole(one_pole(samples, cut, recipe.loop), cut, recipe.loop)
    else:  # clicks: short decaying noise bursts at random times
        samples = [0.0] * count
        burst = int(0.004 * RATE)
        for _ in range(layer.count):
            onset = rng.randrange(0, max(1, count - burst))
            level = rng.uniform(0.5, 1.0)
            for j in range(burst):
                samples[onset + j] += level * rng.uniform(-1.0, 1.0) * math.exp(-j / (0.0008 * RATE))
        if layer.highpass:
            low = one_pole(samples, lambda i: layer.highpass, False)
            samples = [x - y for x, y in zip(samples, low)]
    return start, [x * envelope(layer, i / RATE, span) for i, x in enumerate(samples)]


def render(recipe):
    if not recipe.layers:
        raise RecipeError(f"line {recipe.line}: sound {recipe.name} has no layers")
    rng = random.Random("qax-sounds:" + recipe.name)
    mix = [0.0] * round(recipe.seconds * RATE)
    for layer in recipe.layers:
        start, samples = render_layer(recipe, layer, rng)
        for i, x in enumerate(samples):
            mix[start + i] += x
    peak = max(abs(x) for x in mix)
    if peak == 0:
        raise RecipeError(f"line {recipe.line}: sound {recipe.name} is silent")
    scale = recipe.peak * 32767 / peak
    return [int(round(x * scale)) for x in mix]


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(struct.pack(f"<{len(samples)}h", *samples))


def report(recipe, samples):
    peak = max(abs(x) for x in samples) / 32768
    line = f"{recipe.name:15} {len(samples) / RATE:5.3f} s  peak {peak:4.2f}"
    if recipe.loop:
        steps = [abs(b - a) for a, b in zip(samples, samples[1:])]
        near = steps[:20] + steps[-20:]
        line += f"  seam step {abs(samples[0] - samples[-1])} (largest step beside it {max(near)})"
    print(line)


def main(argv):
    args = [a for a in argv[1:] if a != "--report"]
    if len(args) != 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    recipes_path, outdir = args
    try:
        with open(recipes_path, encoding="utf-8") as f:
            recipes = parse_recipes(f.read())
        for recipe in recipes:
            samples = render(recipe)
            write_wav(f"{outdir}/{recipe.name}.wav", samples)
            if "--report" in argv:
                report(recipe, samples)
    except RecipeError as e:
        print(f"{recipes_path}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
