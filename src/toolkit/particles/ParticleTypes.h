// The value structures of the particle engine: a point or velocity (Vector2f) and a colour with
// components in 0..1 (Color4f). The effect descriptions read them (TBXML.h) and the emitter keeps its
// particles and vertices in them (ParticleEmitter.h), laid out as the vertex arrays expect.
#pragma once

struct Vector2f {
    float x = 0;
    float y = 0;
};

struct Color4f {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 0;
};

static_assert(sizeof(Vector2f) == 2 * sizeof(float));
static_assert(sizeof(Color4f) == 4 * sizeof(float));
