// Registers the inbox side of the feedback screens with the facade (FC::registerScreen,
// FC::registerNotifier): the inbox list in its navigation controller, made ready with the issue store
// at every ask, and the new-replies banner that FC::start makes. A program with screens calls
// install() before it configures the client. A reply's composer comes through the hook below, which
// the composer's side sets; unset, Reply does nothing.
#pragma once

#include "feedback/FCIssue.h"
#include "ui/Image.h"
#include "ui/controls/Bar.h"
#include "ui/present/ViewController.h"

#include <functional>
#include <memory>

namespace FCInboxRegistration {

void install();

// A new composer replying to the issue, titled "Reply", in a navigation controller of its own.
using ReplyComposerMaker = std::function<std::shared_ptr<platform::ui::ViewController>(const FCIssue&)>;
void setReplyComposerMaker(ReplyComposerMaker maker);
// What the hook answers; none while unset.
std::shared_ptr<platform::ui::ViewController> makeReplyComposer(const FCIssue& issue);

// The facade's bar style as the bars take it (an unknown style is the default one).
platform::ui::BarStyle barStyle();
// The feedback entry's picture, the bundle's "megaphone.png".
std::shared_ptr<const platform::ui::Image> feedbackIcon();

}  // namespace FCInboxRegistration
