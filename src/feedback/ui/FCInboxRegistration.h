// Puts the inbox side of the feedback screens into the facade (FC::setInboxScreens): the inbox list
// in its navigation controller, the new-replies banner made by FC::start, the feedback icon. A
// program with screens calls install() before it configures the client. The inbox reaches the
// composer only through the two hooks below, which the composer's side sets; unset, Compose and
// Reply do nothing.
#pragma once

#include "feedback/FCIssue.h"
#include "ui/present/ViewController.h"

#include <functional>
#include <memory>

namespace FCInboxRegistration {

void install();

// The facade's composer screen (its navigation controller), presented by the inbox's Compose.
using ComposerProvider = std::function<std::shared_ptr<platform::ui::ViewController>()>;
// A new composer replying to the issue, titled "Reply", in a navigation controller of its own.
using ReplyComposerMaker = std::function<std::shared_ptr<platform::ui::ViewController>(const FCIssue&)>;
void setComposerProvider(ComposerProvider provider);
void setReplyComposerMaker(ReplyComposerMaker maker);

// What the hooks answer; none while unset.
std::shared_ptr<platform::ui::ViewController> feedbackViewController();
std::shared_ptr<platform::ui::ViewController> makeReplyComposer(const FCIssue& issue);

}  // namespace FCInboxRegistration
