// Accessibility: what a screen reader is told about the interface. An element has a frame (window
// points), a label, a hint, a value and traits; views are elements when they say so (controls do), a
// view that is not one may stand as a container for elements it makes itself (AccessibilityElement),
// and views that are neither are looked through to their subviews. Posted notifications (layout or
// screen changed, announcements) are kept in order for tests and dumps. View.h makes views Accessible.
#pragma once

#include "ui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// What an element is and how it behaves, as bits.
enum AccessibilityTraits : std::uint64_t {
    kAccessibilityTraitNone = 0,
    kAccessibilityTraitButton = 1 << 0,
    kAccessibilityTraitLink = 1 << 1,
    kAccessibilityTraitImage = 1 << 2,
    kAccessibilityTraitSelected = 1 << 3,
    kAccessibilityTraitPlaysSound = 1 << 4,
    kAccessibilityTraitKeyboardKey = 1 << 5,
    kAccessibilityTraitStaticText = 1 << 6,
    kAccessibilityTraitSummaryElement = 1 << 7,
    kAccessibilityTraitNotEnabled = 1 << 8,
    kAccessibilityTraitUpdatesFrequently = 1 << 9,
    kAccessibilityTraitAdjustable = 1 << 10,
    kAccessibilityTraitHeader = 1 << 11,
};
// The names of the set traits, space separated ("button selected").
std::string describeTraits(std::uint64_t traits);

class AccessibilityElement;

// The properties of an element and the questions asked of a container. Subclasses may answer from
// their content (a button's title as its label) when nothing was set.
class Accessible {
public:
    virtual ~Accessible() = default;

    virtual bool isAccessibilityElement() const { return isElement_; }
    void setIsAccessibilityElement(bool isElement) { isElement_ = isElement; }
    virtual std::string accessibilityLabel() const { return label_; }
    void setAccessibilityLabel(std::string label) { label_ = std::move(label); }
    virtual std::string accessibilityHint() const { return hint_; }
    void setAccessibilityHint(std::string hint) { hint_ = std::move(hint); }
    virtual std::string accessibilityValue() const { return value_; }
    void setAccessibilityValue(std::string value) { value_ = std::move(value); }
    virtual std::uint64_t accessibilityTraits() const { return traits_; }
    void setAccessibilityTraits(std::uint64_t traits) { traits_ = traits; }
    virtual Rect accessibilityFrame() const { return frame_; }
    void setAccessibilityFrame(const Rect& frame) {
        frame_ = frame;
        frameSet_ = true;
    }

    // --- As a container: the number of elements it stands for (0: none), each by index (null out of
    // range) and the index of one (-1 when it is not among them).
    virtual int accessibilityElementCount() { return 0; }
    virtual std::shared_ptr<AccessibilityElement> accessibilityElementAt(int /*index*/) { return nullptr; }
    virtual int indexOfAccessibilityElement(const AccessibilityElement& /*element*/) { return -1; }

    // One line: traits, "label", value=, hint=, frame.
    std::string describeElement() const;

protected:
    const std::string& storedLabel() const { return label_; }
    const std::string& storedValue() const { return value_; }
    std::uint64_t storedTraits() const { return traits_; }
    bool frameWasSet() const { return frameSet_; }

private:
    bool isElement_ = false;
    std::string label_;
    std::string hint_;
    std::string value_;
    std::uint64_t traits_ = kAccessibilityTraitNone;
    Rect frame_;
    bool frameSet_ = false;
};

// An element that is not a view, made by a container (a view, or a layer drawing several parts).
class AccessibilityElement : public Accessible {
public:
    // container: who made it, not owned.
    explicit AccessibilityElement(const void* container) : container_(container) {
        setIsAccessibilityElement(true);
    }
    const void* container() const { return container_; }

private:
    const void* container_;
};

enum class AccessibilityNotification { ScreenChanged, LayoutChanged, Announcement, PageScrolled };

class Accessibility {
public:
    struct Posted {
        AccessibilityNotification notification;
        std::string argument;
        double time;  // media time of the post
    };
    // Records the notification (with an announcement's text, or nothing).
    static void post(AccessibilityNotification notification, std::string argument = {});
    static const std::vector<Posted>& posted();
    static void clearPosted();
    // One line per posted notification: its name, then the argument in quotes when there is one.
    static std::string dumpPosted();
    // The elements a reader would visit under root, in order: one line each (describeElement),
    // indented by container.
    static std::string dumpElements(View& root);
};

}  // namespace platform::ui
