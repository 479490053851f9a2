// The help overlay: a dimmed layer over the whole screen that flashes short explanations over the
// strip, the menu and the category view one after another; a tap tells the delegate it is done.
#pragma once

#include "ui/Color.h"
#include "ui/GestureRecognizer.h"
#include "ui/View.h"

#include <memory>
#include <string>

class QVHelpView;

class QVHelpProtocol {
public:
    virtual ~QVHelpProtocol() = default;
    virtual void helpViewControllerDidFinish(QVHelpView& helpView) = 0;
};

class QVHelpView : public platform::ui::View {
public:
    static std::shared_ptr<QVHelpView> create(const platform::ui::Rect& frame = {}) {
        return std::make_shared<QVHelpView>(frame);
    }
    explicit QVHelpView(const platform::ui::Rect& frame = {});

    // A flash of the picture named name in color over flashFrame, shown appearance seconds after the
    // step before it and flashing for flashDuration seconds.
    void addFlashTransitionName(const std::string& name, const platform::ui::Color& color,
                                const platform::ui::Rect& flashFrame, float flashDuration,
                                float apparitionDuration);
    void addTransitionLayerName(const std::string& name, const std::string& imageName,
                                const platform::ui::Rect& frame);
    void startTransitions();
    void handleTap(platform::ui::GestureRecognizer& recognizer);

    QVHelpProtocol* delegate() const { return delegate_; }
    void setDelegate(QVHelpProtocol* delegate) { delegate_ = delegate; }

private:
    QVHelpProtocol* delegate_ = nullptr;  // not owned
};
