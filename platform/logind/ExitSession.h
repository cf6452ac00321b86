#pragma once
// Ending the session: the request that shuts the computer down.
#include <cstdint>
#include <optional>
#include <string>

namespace norvaly::platform {

inline constexpr std::uint32_t EWX_LOGOFF = 0x0;
inline constexpr std::uint32_t EWX_SHUTDOWN = 0x1;
inline constexpr std::uint32_t EWX_REBOOT = 0x2;
inline constexpr std::uint32_t EWX_FORCE = 0x4;
inline constexpr std::uint32_t EWX_POWEROFF = 0x8;

// What the system said to a request that was delivered.
struct ExitAnswer {
    enum class Kind {
        Accepted,  // the system took it; going down may still take a while
        Refused,   // an error came back: `Error` names it, `Message` is the peer's own text
        NoAnswer,  // nothing came back in time, or the connection went meanwhile
    };
    Kind Result = Kind::NoAnswer;
    std::string Error;
    std::string Message;
    bool operator==(const ExitAnswer&) const = default;
};

class ExitSession {
  public:
    virtual ~ExitSession() = default;
    // Starts ending the session as `flags` say and returns without waiting for it; true when
    // the request was started. `reason` is recorded by the system, not acted on.
    virtual bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) = 0;
    // The condition that made the last request no longer holds (the user is back): anything not
    // yet delivered must not be. Backends that deliver synchronously have nothing to withdraw.
    virtual void WithdrawRequest() {}
    // The answer to the last request delivered, once, when it has come. Until it is taken no
    // further request is delivered. Backends that learn nothing return none.
    virtual std::optional<ExitAnswer> TakeAnswer() { return std::nullopt; }
};

}  // namespace norvaly::platform
