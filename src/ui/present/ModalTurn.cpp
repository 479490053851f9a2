#include "ui/present/ModalTurn.h"

#include "platform/RunLoop.h"

#include <deque>

namespace platform::ui {
namespace {

struct Turns {
    const ModalTurn* holder = nullptr;             // the turn shown now
    std::deque<std::weak_ptr<ModalTurn>> waiting;  // in the order asked
    bool nextPosted = false;                       // showNext waits for the loop's next pass
};

// Never destroyed: a turn held by an object that lives until the process exits may end after statics go.
Turns& turns() {
    static auto* state = new Turns;
    return *state;
}

}  // namespace

std::shared_ptr<ModalTurn> ModalTurn::request(std::function<void()> show) {
    auto turn = std::make_shared<ModalTurn>(std::move(show));
    Turns& state = turns();
    if (state.holder == nullptr && state.waiting.empty()) {
        turn->start();
    } else {
        state.waiting.push_back(turn);
    }
    return turn;
}

ModalTurn::~ModalTurn() {
    end();
}

void ModalTurn::start() {
    turns().holder = this;
    // Moved out first: show may end the turn at once.
    auto show = std::move(show_);
    if (show) show();
}

void ModalTurn::end() {
    if (ended_) return;
    ended_ = true;
    show_ = nullptr;
    Turns& state = turns();
    if (state.holder != this) return;  // still waiting: its weak entry lapses
    state.holder = nullptr;
    // The next one shows on the loop's next pass, not inside the callback that ended this one.
    if (state.waiting.empty() || state.nextPosted) return;
    state.nextPosted = true;
    RunLoop::main().perform([] { showNext(); });
}

void ModalTurn::showNext() {
    Turns& state = turns();
    state.nextPosted = false;
    if (state.holder != nullptr) return;
    while (!state.waiting.empty()) {
        const std::shared_ptr<ModalTurn> next = state.waiting.front().lock();
        state.waiting.pop_front();
        if (!next || next->ended_) continue;
        next->start();
        return;
    }
}

}  // namespace platform::ui
