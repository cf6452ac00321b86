#pragma once
// The power-off request: switch the machine off, closing whatever still runs.
#include <optional>
#include <string>

namespace norvaly::platform {

// What the system said to a request that was delivered.
struct PowerOffAnswer {
    enum class Kind {
        Accepted,  // the system took it; going down may still take a while
        Refused,   // an error came back: `Error` names it, `Message` is the peer's own text
        NoAnswer,  // nothing came back in time, or the connection went meanwhile
    };
    Kind Result = Kind::NoAnswer;
    std::string Error;
    std::string Message;
    bool operator==(const PowerOffAnswer&) const = default;
};

class PowerOffRequest {
  public:
    virtual ~PowerOffRequest() = default;
    // Starts the power-off and returns without waiting for it; true when the request was started.
    virtual bool Send() = 0;
    // The condition that made the last request no longer holds (the user is back): anything not
    // yet delivered must not be. Backends that deliver synchronously have nothing to withdraw.
    virtual void Withdraw() {}
    // The answer to the last request delivered, once, when it has come. Until it is taken no
    // further request is delivered. Backends that learn nothing return none.
    virtual std::optional<PowerOffAnswer> TakeAnswer() { return std::nullopt; }
};

}  // namespace norvaly::platform
