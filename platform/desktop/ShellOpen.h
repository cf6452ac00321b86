#pragma once
// Opens a file, a web address or a mail link with the desktop's own handler, as a double
// click in the file manager would. Nothing waits for the handler, and nothing reports whether it
// could open the target.
#include <string>

namespace norvaly::platform {

// Starts `xdg-open TARGET` (an argument vector, never a shell line) detached from this process.
// False when the handler could not be started at all.
bool ShellOpen(const std::string& target);

// The target as the handler is given it: a mail link is accepted the way the Windows shell
// takes it ("Mailto: someone@example.org" with any letter case and blanks after the colon) and
// passed on as "mailto:someone@example.org"; everything else is passed unchanged.
std::string ShellTarget(const std::string& target);

}  // namespace norvaly::platform
