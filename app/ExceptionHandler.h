#pragma once
// The application's one handler for exceptions that escape an event handler or a timer tick:
// it shows the exception's text in a message box, and the program goes on.
#include <string>

namespace norvaly {

// Shows the text as the handler does. While one such message box is open, further messages are
// dropped: a failure repeated by a 100 ms tick must not pile up boxes.
void ShowExceptionMessage(const std::string& text);

// Call inside a catch block: shows the exception being handled.
void HandleCurrentException();

// Runs `handler`, and reports whatever it throws.
template <class Handler>
void Guarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        HandleCurrentException();
    }
}

}  // namespace norvaly
