#include "feedback/ui/FCSketch.h"

#include <charconv>
#include <string>

using platform::Value;
using platform::ui::Point;

namespace {

// One integer of a point's text from at; 0 when none stands there.
float integerAt(const std::string& text, size_t& at) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    at = static_cast<size_t>(end - text.data());
    return error == std::errc() ? static_cast<float>(value) : 0.0f;
}

}  // namespace

FCSketch FCSketch::initWithJson(const Value::Dictionary& json) {
    FCSketch sketch;
    const auto lines = json.find("lines");
    if (lines == json.end() || !lines->second.isArray()) return sketch;
    for (const Value& line : lines->second.asArray()) {
        if (!line.isArray()) continue;
        FCLine stroke;
        for (const Value& point : line.asArray()) {
            if (!point.isString()) continue;
            const std::string& text = point.string();
            size_t at = 0;
            const float x = integerAt(text, at);
            if (at < text.size() && text[at] == ',') ++at;
            const float y = integerAt(text, at);
            stroke.addPoint({x, y});
        }
        sketch.lines_.push_back(std::move(stroke));
    }
    return sketch;
}

void FCSketch::startLineAt(Point point) {
    FCLine line;
    line.addPoint(point);
    lines_.push_back(std::move(line));
}

void FCSketch::addPoint(Point point) {
    if (!lines_.empty()) lines_.back().addPoint(point);
}

void FCSketch::visitPoints(PointVisitor& visitor) const {
    for (const FCLine& line : lines_) {
        if (line.points().empty()) continue;
        visitor.visitLineAt(line.points().front());
        if (line.points().size() < 2) continue;
        for (const Point& point : line.points()) visitor.visitPoint(point);
    }
}

void FCSketch::undo() {
    if (lines_.empty() || undoto_ >= static_cast<int>(lines_.size())) return;
    undoHistory_.push_back(std::move(lines_.back()));
    lines_.pop_back();
}

void FCSketch::redo() {
    if (undoHistory_.empty()) return;
    lines_.push_back(std::move(undoHistory_.back()));
    undoHistory_.pop_back();
}

void FCSketch::clear() {
    lines_.clear();
    undoHistory_.clear();
}
