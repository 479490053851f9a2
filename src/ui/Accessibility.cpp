/*
 * Records posted accessibility notifications, with their media time, in one process-wide list, and
 * turns elements and view trees into text lines. dumpElements walks the tree depth first and skips
 * a hidden view together with everything under it. A view that is an element gives one line and
 * ends its branch. A container gives a container line with its elements one level deeper. Any
 * other view is looked through to its subviews at the same indent. describeElement builds each
 * element's line from its traits, label, value, hint and frame.
 */
#include "ui/Accessibility.h"

#include "ui/Animation.h"
#include "ui/DumpFormat.h"
#include "ui/View.h"

namespace platform::ui {
namespace {

std::vector<Accessibility::Posted>& postedList() {
    // A function-local static, so the list exists on first use; it only grows until clearPosted
    // empties it.
    static std::vector<Accessibility::Posted> list;
    return list;
}

const char* notificationName(AccessibilityNotification notification) {
    switch (notification) {
        case AccessibilityNotification::ScreenChanged:
            return "screenChanged";
        case AccessibilityNotification::LayoutChanged:
            return "layoutChanged";
        case AccessibilityNotification::Announcement:
            return "announcement";
        case AccessibilityNotification::PageScrolled:
            return "pageScrolled";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "?";
}

void describeTree(std::string& out, View& view, int depth) {
    if (view.isHidden()) return;
    // Two spaces per level; the depth grows only inside containers, for their elements.
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    if (view.isAccessibilityElement()) {
        out += indent + view.describeElement() + "\n";
        return;
    }
    if (const int count = view.accessibilityElementCount(); count > 0) {
        out += indent + "container " + detail::formatRect(view.accessibilityFrame()) + "\n";
        for (int i = 0; i < count; ++i) {
            // A null element is left out of the dump, and the loop goes on to the next index.
            if (auto element = view.accessibilityElementAt(i))
                out += indent + "  " + element->describeElement() + "\n";
        }
        return;
    }
    // Subviews keep the parent's depth, since a plain view adds no level for the reader.
    for (const auto& subview : view.subviews()) describeTree(out, *subview, depth);
}

}  // namespace

std::string describeTraits(std::uint64_t traits) {
    // The table's order fixes the output order, so Selected|Button prints as "button selected"
    // whichever way the bits were set.
    static constexpr std::pair<std::uint64_t, const char*> kNames[] = {
        {kAccessibilityTraitButton, "button"},
        {kAccessibilityTraitLink, "link"},
        {kAccessibilityTraitImage, "image"},
        {kAccessibilityTraitSelected, "selected"},
        {kAccessibilityTraitPlaysSound, "playsSound"},
        {kAccessibilityTraitKeyboardKey, "keyboardKey"},
        {kAccessibilityTraitStaticText, "staticText"},
        {kAccessibilityTraitSummaryElement, "summary"},
        {kAccessibilityTraitNotEnabled, "notEnabled"},
        {kAccessibilityTraitUpdatesFrequently, "updatesFrequently"},
        {kAccessibilityTraitAdjustable, "adjustable"},
        {kAccessibilityTraitHeader, "header"},
    };
    std::string out;
    for (const auto& [bit, name] : kNames) {
        // Bits missing from the table are ignored, so a value with only such bits reads "none".
        if ((traits & bit) == 0) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out.empty() ? "none" : out;
}

std::string Accessible::describeElement() const {
    std::string out =
        "accessibility " + describeTraits(accessibilityTraits()) + " \"" + accessibilityLabel() + "\"";
    // An empty value or hint is left out rather than printed as empty quotes.
    if (const std::string value = accessibilityValue(); !value.empty()) out += " value=\"" + value + "\"";
    if (const std::string hint = accessibilityHint(); !hint.empty()) out += " hint=\"" + hint + "\"";
    out += " frame=" + detail::formatRect(accessibilityFrame());
    return out;
}

void Accessibility::post(AccessibilityNotification notification, std::string argument) {
    // Kept in call order, each with the media time at which it was posted.
    postedList().push_back({notification, std::move(argument), mediaTime()});
}

const std::vector<Accessibility::Posted>& Accessibility::posted() {
    return postedList();
}

void Accessibility::clearPosted() {
    postedList().clear();
}

std::string Accessibility::dumpPosted() {
    std::string out;
    for (const Posted& posted : postedList()) {
        out += notificationName(posted.notification);
        // An empty argument prints the name alone, for example screenChanged; an announcement with
        // text prints announcement "text".
        if (!posted.argument.empty()) out += " \"" + posted.argument + "\"";
        out += "\n";
    }
    return out;
}

std::string Accessibility::dumpElements(View& root) {
    std::string out;
    describeTree(out, root, 0);
    return out;
}

}  // namespace platform::ui
