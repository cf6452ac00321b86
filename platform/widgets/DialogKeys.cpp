/*
 * Turns Enter and Escape key presses that reach a window into button clicks. The filter picks a
 * button and Press clicks it. Press's result becomes the filter's: true ends the event there,
 * false lets the window handle the key itself.
 */
#include "platform/widgets/DialogKeys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QWidget>

namespace norvaly::platform {
namespace {

// False for a disabled or hidden button, so the caller can try another or let the key go on.
bool Press(QAbstractButton& button) {
    if (!button.isEnabled() || !button.isVisible()) {
        return false;
    }
    button.click();
    return true;
}

}  // namespace

DialogKeys::DialogKeys(QWidget& window, QAbstractButton& defaultButton, QAbstractButton& cancelButton)
    : QObject(&window), window_(window), defaultButton_(defaultButton), cancelButton_(cancelButton) {
    // Key events a control leaves unhandled go on to its parents, up to the window, and through
    // the window's event filters on the way.
    window.installEventFilter(this);
}

bool DialogKeys::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &window_ || event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad's Enter carries KeypadModifier even when pressed alone, so it counts as plain.
    const bool plain = key->modifiers() == Qt::NoModifier ||
                       (key->key() == Qt::Key_Enter && key->modifiers() == Qt::KeypadModifier);
    if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focused != nullptr && window_.isAncestorOf(focused) && Press(*focused)) {
            return true;
        }
        return Press(defaultButton_);
    }
    if (key->matches(QKeySequence::Cancel)) {
        return Press(cancelButton_);
    }
    return false;
}

}  // namespace norvaly::platform
