// One modal thing at a time among those that come on their own rather than from the person's tap:
// alerts (AlertPresenter.h) and the login sheet of a request (http/ui/HttpLoginSheet.h). Each asks
// for a turn; one that asks while another holds the turn waits, and the waiting ones are shown in
// the order they asked, each once the one before has ended. Sheets the person opens (mail, settings,
// pickers) take no turn: their own alerts show over them. Main thread only.
#pragma once

#include <functional>
#include <memory>

namespace platform::ui {

class ModalTurn {
public:
    // show runs when the turn comes: at once when no one holds it, else from the main loop once the
    // turns asked for before this one have ended. The turn ends with end() or when the handle goes.
    [[nodiscard]] static std::shared_ptr<ModalTurn> request(std::function<void()> show);

    ~ModalTurn();
    ModalTurn(const ModalTurn&) = delete;
    ModalTurn& operator=(const ModalTurn&) = delete;

    // Ends the turn (or gives up the place in the queue); the next waiting one is shown.
    void end();

    explicit ModalTurn(std::function<void()> show) : show_(std::move(show)) {}

private:
    // Shows the first waiting turn still wanted, when no turn is held.
    static void showNext();
    void start();

    std::function<void()> show_;
    bool ended_ = false;
};

}  // namespace platform::ui
