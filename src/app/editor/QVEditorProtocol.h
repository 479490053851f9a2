// What the query editor tells the main screen: each command the typed text became, and the keyboard
// opening and closing. The main view controller adopts it (QVEditorView.h holds the editor).
#pragma once

#include <memory>

class QVCommandNode;

class QVEditorProtocol {
public:
    virtual ~QVEditorProtocol() = default;
    // The analysis of the current text; null when nothing was understood.
    virtual void commandForTextDidChange(const std::shared_ptr<QVCommandNode>& command) = 0;
    // The keyboard has closed.
    virtual void didHitKeyboardKey() = 0;
    virtual void didHitEditorHelp() = 0;
    virtual void hidingKeyboard() = 0;
    // The keyboard is about to show.
    virtual void showingKeyboard() = 0;
};
