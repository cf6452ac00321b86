#include "app/RunningInstance.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "app/ControlClient.h"
#include "app/ProductInfo.h"
#include "platform/x11/NamedMutex.h"
#include "platform/x11/SingleInstance.h"

namespace norvaly {

namespace {

using namespace std::chrono_literals;

// How long one call to the running instance may take, and how long it may take to end.
constexpr auto kCallTimeout = 2s;
constexpr auto kEndTimeout = 5s;

// Waits for the lock to come free (the instance has ended) and takes it.
bool TakeLockOnceFree(platform::NamedMutex& lock) {
    const auto deadline = std::chrono::steady_clock::now() + kEndTimeout;
    for (;;) {
        const platform::LockState state = lock.TryOwn();
        if (state != platform::LockState::HeldElsewhere) {
            return state == platform::LockState::Owned;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // The lock gives no word when it is let go; it is looked at again shortly.
        std::this_thread::sleep_for(10ms);
    }
}

void Say(std::FILE* to, const std::string& line) {
    std::fputs((line + "\n").c_str(), to);
}

int Unreachable(platform::NamedMutex& lock, const char* what) {
    const std::uint32_t pid = lock.OwnerProcessId();
    Say(stderr, std::string("norvaly: the running Norvaly") +
                    (pid != 0 ? " (process " + std::to_string(pid) + ")" : std::string()) +
                    " cannot be reached over the session bus; " + what);
    return 1;
}

// A newer version takes over: the old one ends cleanly (as its Exit would), and this one runs in
// its place with the settings file both read, and the pause that was under way.
RunningInstanceOutcome TakeOverFromOlder(ControlClient& client, const InstanceStatus& status, const Command& command,
                                         platform::NamedMutex& lock) {
    const std::int64_t pausedFor = status.PausedUntil - static_cast<std::int64_t>(std::time(nullptr));
    const std::uint32_t carriedPause =
        static_cast<std::uint32_t>(std::clamp<std::int64_t>(pausedFor, 0, kLongestPauseSeconds));
    if (client.Call("Quit") == ControlClient::Result::Done && TakeLockOnceFree(lock)) {
        RunningInstanceOutcome outcome;
        outcome.PauseSeconds = command.Action == CommandAction::Pause ? command.PauseSeconds : carriedPause;
        return outcome;
    }
    Say(stderr, "norvaly: Norvaly " + status.Version + " is running and did not end; it keeps running");
    return {1};
}

}  // namespace

int NoRunningInstance(const Command& command) {
    if (command.Action == CommandAction::Status) {
        Say(stdout, "Norvaly is not running.");
    } else {
        Say(stderr, "norvaly: Norvaly is not running");
    }
    return 1;
}

RunningInstanceOutcome ControlRunningInstance(const Command& command, platform::NamedMutex& lock,
                                              const std::string& sessionKey,
                                              platform::TopLevelWindows& windows,
                                              const std::string& ownExePath) {
    ControlClient client(kCallTimeout);
    std::optional<InstanceStatus> status = client.Status();
    if (status && status->Display != sessionKey) {
        status.reset();  // the instance of another display on the same bus
    }
    const auto handOverThroughX11 = [&]() -> RunningInstanceOutcome {
        platform::HandOverToRunningInstance(windows, ownExePath, lock.OwnerProcessId());
        return {0};
    };
    const bool wantsWindow = command.Action == CommandAction::Start ||
                             command.Action == CommandAction::Show || command.Action == CommandAction::Pause;

    if (status && wantsWindow && CompareVersions(kProductVersion, status->Version) > 0) {
        return TakeOverFromOlder(client, *status, command, lock);
    }

    std::string error;
    switch (command.Action) {
        case CommandAction::Start:
        case CommandAction::Show:
            if (status && client.Call("Show") == ControlClient::Result::Done) {
                return {0};
            }
            return handOverThroughX11();
        case CommandAction::Pause:
            if (!status) {
                return {Unreachable(lock, "nothing was paused")};
            }
            if (client.Call("Pause", command.PauseSeconds, &error) != ControlClient::Result::Done) {
                Say(stderr, "norvaly: the pause was not taken: " + error);
                return {1};
            }
            return {0};
        case CommandAction::Resume:
            if (!status) {
                return {Unreachable(lock, "nothing was resumed")};
            }
            if (client.Call("Resume", std::nullopt, &error) != ControlClient::Result::Done) {
                Say(stderr, "norvaly: not resumed: " + error);
                return {1};
            }
            return {0};
        case CommandAction::Quit:
            if (!status) {
                return {Unreachable(lock, "it keeps running")};
            }
            // The reply may be lost with the ending process; the lock tells when it has gone.
            client.Call("Quit");
            if (!TakeLockOnceFree(lock)) {
                Say(stderr, "norvaly: Norvaly did not end");
                return {1};
            }
            return {0};
        case CommandAction::Status:
            if (!status) {
                return {Unreachable(lock, "its state cannot be read")};
            }
            std::fputs(StatusText(*status).c_str(), stdout);
            return {0};
        case CommandAction::Help:
        case CommandAction::Version:
        case CommandAction::Refused:
            break;
    }
    return {kUsageExitCode};
}

}  // namespace norvaly
