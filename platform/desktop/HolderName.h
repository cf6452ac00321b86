#pragma once
// How a peer's words about who holds the session awake become one line of the window.
#include <QString>
#include <string>

namespace norvaly::platform {

// No control characters, runs of blanks made one, at most 80 characters (an ellipsis ends a cut).
std::string OneLine(const QString& text);

// "who (why)", or whichever of them is given.
std::string WhoAndWhy(const QString& who, const QString& why);

}  // namespace norvaly::platform
