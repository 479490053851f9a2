// The grammar help: a picture of the ways a query can be written, with a close button, shown inside the
// pop-over bubble attached to the editor (QVAttachedView.h).
#pragma once

#include "ui/Layer.h"
#include "ui/View.h"
#include "ui/controls/Button.h"

#include <memory>

class QVGrammarProtocol {
public:
    virtual ~QVGrammarProtocol() = default;
    virtual void didEndGrammarHelp() = 0;
};

class QVGrammarHelpView : public platform::ui::View {
public:
    static std::shared_ptr<QVGrammarHelpView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVGrammarHelpView>(frame);
    }
    explicit QVGrammarHelpView(const platform::ui::Rect& frame = {});

    void layoutSubviews() override;
    void closeAction();

    QVGrammarProtocol* delegate() const { return delegate_; }
    void setDelegate(QVGrammarProtocol* delegate) { delegate_ = delegate; }

private:
    std::shared_ptr<platform::ui::Layer> descriptionLayer_;
    std::shared_ptr<platform::ui::Button> closeButton_;
    QVGrammarProtocol* delegate_ = nullptr;  // not owned
};
