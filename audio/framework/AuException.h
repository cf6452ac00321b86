#pragma once
// The audio framework's exception: a message and nothing else.
#include <stdexcept>

namespace norvaly {

class EAuException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace norvaly
