#pragma once
// How often power-off is asked for once the warning is over, going by logind's answers: a
// refusal stops the asking (the tick then says why and stops the alarm) and is tried again at
// most once a minute; an accepted request is given time to take effect before it is asked
// again. The user's return forgets every answer. Each request still needs the tick's word that
// the period and a whole minute of warning have passed; this only ever asks less often.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/logind/PowerOffRequest.h"

namespace norvaly {

// Why logind did not power off, in words for the user.
std::string RefusalReason(const platform::PowerOffAnswer& answer);
// The line the countdown window, the tray icon and the General page show for `reason`.


class PowerOffAttempts {
  public:
    static constexpr std::uint32_t kRetryAfterRefusalMs = 60000;
    static constexpr std::uint32_t kRetryAfterAcceptanceMs = 30000;

    // `ask` stamps the request, `withdraw` drops what is not yet sent, `takeAnswer` hands over
    // logind's answer once; `report` gets one line per distinct refusal of an away stretch.
    PowerOffAttempts(std::function<void()> ask, std::function<void()> withdraw,
                     std::function<std::optional<platform::PowerOffAnswer>()> takeAnswer,
                     std::function<void(const std::string&)> report);

    // A tick at `now` that wants power-off: asks, unless an answer says to wait.
    void Want(std::uint32_t now);
    // A tick that does not: nothing unsent may go.
    void Hold();
    // The user is back (or the watch was switched off): no answer counts any more. The tick
    // still says Hold (or withdraws) for what may be waiting to be sent.
    void UserBack();

    // The reason of the refusal in force, in words; empty while there is none.
    const std::string& Refusal() const { return refusal_; }

  private:
    enum class Wait { None, AfterAcceptance, AfterRefusal };

    void TakeAnswer(std::uint32_t now);

    std::function<void()> ask_;
    std::function<void()> withdraw_;
    std::function<std::optional<platform::PowerOffAnswer>()> takeAnswer_;
    std::function<void(const std::string&)> report_;

    bool asked_ = false;  // a request was stamped in this away stretch
    Wait wait_ = Wait::None;
    std::uint32_t answeredAt_ = 0;
    std::string refusal_;
    std::string reported_;  // the last line reported in this away stretch
};

}  // namespace norvaly
