#pragma once
// A stand-in for the power-off request that only counts what it was asked.
#include <cstddef>
#include <deque>
#include <optional>

#include "platform/logind/PowerOffRequest.h"

namespace norvaly::platform {

class RecordingPowerOff final : public PowerOffRequest {
  public:
    bool Send() override {
        ++Requests;
        return Result;
    }
    std::optional<PowerOffAnswer> TakeAnswer() override {
        if (Answers.empty()) {
            return std::nullopt;
        }
        PowerOffAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }

    std::size_t Requests = 0;
    bool Result = true;
    std::deque<PowerOffAnswer> Answers;  // handed out one by one by TakeAnswer
};

}  // namespace norvaly::platform
