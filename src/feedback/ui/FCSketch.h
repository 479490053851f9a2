// The strokes drawn over a picture in the sketch editor (FCSketchViewController.h): lines of points in
// the editor's container coordinates, oldest first, with undo and redo, and the visitor through which
// a renderer turns them into a path.
#pragma once

#include "platform/Value.h"
#include "ui/Geometry.h"
#include "ui/Path.h"

#include <vector>

// One stroke: the points touched, in order.
class FCLine {
public:
    void addPoint(platform::ui::Point point) { points_.push_back(point); }
    void removeAllPoints() { points_.clear(); }
    const std::vector<platform::ui::Point>& points() const { return points_; }

private:
    std::vector<platform::ui::Point> points_;
};

// Told each stroke's start, then (for a stroke of more than one point) each of its points.
class PointVisitor {
public:
    virtual ~PointVisitor() = default;
    virtual void visitLineAt(platform::ui::Point point) = 0;
    virtual void visitPoint(platform::ui::Point point) = 0;
};

class FCSketch {
public:
    FCSketch() = default;
    // From {"lines": [["x,y", ...], ...]}: each point two integers separated by a comma; other keys
    // and entries of other kinds are left out.
    static FCSketch initWithJson(const platform::Value::Dictionary& json);

    const std::vector<FCLine>& lines() const { return lines_; }
    // The undone lines, the one undone last at the end.
    const std::vector<FCLine>& undoHistory() const { return undoHistory_; }
    // How many leading lines undo may not remove (0).
    int undoto() const { return undoto_; }

    // A new line starting at point. The undo history stays: a redo puts an undone line back on top.
    void startLineAt(platform::ui::Point point);
    // Continues the last line; nothing without one.
    void addPoint(platform::ui::Point point);
    void visitPoints(PointVisitor& visitor) const;
    void undo();
    void redo();
    void clear();

private:
    std::vector<FCLine> lines_;
    std::vector<FCLine> undoHistory_;
    int undoto_ = 0;
};

// Turns the visited strokes into a path: a move to each stroke's start, a straight line to each point.
class SketchRenderer : public PointVisitor {
public:
    explicit SketchRenderer(platform::ui::PathBuilder& context) : context_(context) {}
    void visitLineAt(platform::ui::Point point) override { context_.moveTo(point); }
    void visitPoint(platform::ui::Point point) override { context_.lineTo(point); }

private:
    platform::ui::PathBuilder& context_;  // not owned
};
