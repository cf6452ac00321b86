#pragma once
// A stand-in for the exit-session request that only writes down what it was asked.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/logind/ExitSession.h"

namespace norvaly::platform {

class RecordingExitSession final : public ExitSession {
  public:
    struct Request {
        std::uint32_t Flags;
        std::uint32_t Reason;
    };

    bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override {
        Requests.push_back({flags, reason});
        return Result;
    }
    std::optional<ExitAnswer> TakeAnswer() override {
        if (Answers.empty()) {
            return std::nullopt;
        }
        ExitAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    std::vector<Request> Requests;
    bool Result = true;
    std::deque<ExitAnswer> Answers;  // handed out one by one by TakeAnswer
};

}  // namespace norvaly::platform
