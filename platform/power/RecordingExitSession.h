#pragma once
// A stand-in for the exit-session request that only writes down what it was asked.
#include <cstdint>
#include <vector>

#include "platform/power/ExitSession.h"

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

    std::vector<Request> Requests;
    bool Result = true;
};

}  // namespace norvaly::platform
