#pragma once
// The program's general exception: a message and nothing else. Errors that are not the audio
// framework's own (those are EAuException) are raised with it or a class derived from it, and the
// application's handler shows the message.
#include <stdexcept>

namespace norvaly::platform {

class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace norvaly::platform
