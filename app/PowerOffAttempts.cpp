#include "app/PowerOffAttempts.h"

#include <initializer_list>
#include <string_view>
#include <utility>

namespace norvaly {

namespace {

using platform::PowerOffAnswer;

constexpr std::size_t kLongestPeerText = 120;

// A peer's text fit for one line: control characters become spaces, runs of spaces one, and it
// is cut (at a character's start) to a bounded length.
std::string OneLine(std::string_view text) {
    std::string line;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool space = byte < 0x20 || byte == 0x7F || c == ' ';
        if (space) {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    if (line.size() > kLongestPeerText) {
        std::size_t cut = kLongestPeerText;
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        line.resize(cut);
        line += "\u2026";
    }
    return line;
}

bool IsOneOf(const std::string& name, std::initializer_list<std::string_view> names) {
    for (const std::string_view one : names) {
        if (name == one) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string RefusalReason(const PowerOffAnswer& answer) {
    if (answer.Result == PowerOffAnswer::Kind::NoAnswer) {
        return "logind did not answer";
    }
    const std::string& name = answer.Error;
    // What polkit answers a non-interactive request it would have to ask an administrator about:
    // on a desktop that is above all another user's session.
    if (name == "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired") {
        return "another user is logged in";
    }
    if (name == "org.freedesktop.DBus.Error.AccessDenied") {
        return "not allowed";
    }
    if (IsOneOf(name, {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner"})) {
        return "logind is not running";
    }
    if (IsOneOf(name, {"org.freedesktop.DBus.Error.NoReply", "org.freedesktop.DBus.Error.Timeout",
                       "org.freedesktop.DBus.Error.TimedOut"})) {
        return "logind did not answer";
    }
    if (IsOneOf(name, {"org.freedesktop.DBus.Error.UnknownMethod", "org.freedesktop.DBus.Error.UnknownObject",
                       "org.freedesktop.DBus.Error.UnknownInterface"})) {
        return "logind does not offer it";
    }
    if (name == "org.freedesktop.login1.OperationInProgress") {
        return "another shutdown is already under way";
    }
    std::string said = OneLine(answer.Message);
    return said.empty() ? OneLine(name.empty() ? std::string_view("no reason given") : std::string_view(name))
                        : said;
}

PowerOffAttempts::PowerOffAttempts(std::function<void()> ask, std::function<void()> withdraw,
                                   std::function<std::optional<PowerOffAnswer>()> takeAnswer,
                                   std::function<void(const std::string&)> report)
    : ask_(std::move(ask)),
      withdraw_(std::move(withdraw)),
      takeAnswer_(std::move(takeAnswer)),
      report_(std::move(report)) {}

void PowerOffAttempts::TakeAnswer(std::uint32_t now) {
    if (!takeAnswer_) {
        return;
    }
    std::optional<PowerOffAnswer> answer = takeAnswer_();
    if (!answer || !asked_) {
        return;  // none, or one to a request of an earlier away stretch
    }
    asked_ = false;
    answeredAt_ = now;
    if (answer->Result == PowerOffAnswer::Kind::Accepted) {
        wait_ = Wait::AfterAcceptance;
        refusal_.clear();
        return;
    }
    wait_ = Wait::AfterRefusal;
    refusal_ = RefusalReason(*answer);
    std::string line = "norvaly: power-off was refused: " + refusal_;
    if (answer->Result == PowerOffAnswer::Kind::Refused) {
        line += " (" + OneLine(answer->Error) + (answer->Message.empty() ? "" : ": " + OneLine(answer->Message)) + ")";
    }
    if (line != reported_) {
        reported_ = line;
        if (report_) {
            report_(line);
        }
    }
}

void PowerOffAttempts::Want(std::uint32_t now) {
    TakeAnswer(now);
    if (wait_ != Wait::None) {
        const std::uint32_t waitMs =
            wait_ == Wait::AfterRefusal ? kRetryAfterRefusalMs : kRetryAfterAcceptanceMs;
        if (static_cast<std::uint32_t>(now - answeredAt_) < waitMs) {
            withdraw_();
            return;
        }
        wait_ = Wait::None;  // the refusal stays shown until a new answer replaces it
    }
    asked_ = true;
    ask_();
}

void PowerOffAttempts::Hold() {
    withdraw_();
}

void PowerOffAttempts::UserBack() {
    if (takeAnswer_) {
        takeAnswer_();  // an answer to a request of the stretch that just ended counts for nothing
    }
    asked_ = false;
    wait_ = Wait::None;
    refusal_.clear();
    reported_.clear();
}

}  // namespace norvaly
