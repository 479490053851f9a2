// A running 64-bit digest of what a drawing depends on: the renderer compares a layer's digest with
// the one it had at the last frame to tell whether its pixels can stay. Values are taken bit for bit,
// so a change of sign of zero or of a NaN's payload counts as a change (which only costs a redraw).
#pragma once

#include "ui/Color.h"
#include "ui/Geometry.h"
#include "ui/Image.h"
#include "ui/Path.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform::ui {

class LookDigest {
public:
    void add(uint64_t word) {
        h_ ^= word + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
        h_ *= 0xff51afd7ed558ccdULL;
        h_ ^= h_ >> 32;
    }
    void add(bool value) { add(static_cast<uint64_t>(value ? 1 : 2)); }
    void add(int value) { add(static_cast<uint64_t>(static_cast<int64_t>(value))); }
    void add(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    void add(float value) { add(static_cast<double>(value)); }
    void add(const void* pointer) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer))); }
    void add(std::string_view text) {
        add(static_cast<uint64_t>(text.size()));
        for (size_t i = 0; i < text.size(); i += 8) {
            uint64_t word = 0;
            std::memcpy(&word, text.data() + i, std::min<size_t>(8, text.size() - i));
            add(word);
        }
    }
    void add(Point p) { add(p.x), add(p.y); }
    void add(const Rect& r) { add(r.origin), add(r.size.width), add(r.size.height); }
    void add(const Color& c) {
        add(c.red), add(c.green), add(c.blue), add(c.alpha), add(c.pattern ? c.pattern->serial() : 0);
    }
    void add(const Path& path) {
        add(static_cast<uint64_t>(path.elements().size()));
        for (const Path::Element& element : path.elements()) {
            add(static_cast<int>(element.type));
            for (float v : element.values) add(v);
        }
    }

    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0x84222325cbf29ce4ULL;
};

}  // namespace platform::ui
