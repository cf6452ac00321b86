// The Wayland idle source against a real compositor: Debian's sway on its headless backend,
// with input typed by wtype through the virtual-keyboard protocol. Real clock, real events.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/idle/IdleSourceChooser.h"
#include "platform/desktop/SessionIdleSourceFactory.h"
#include "platform/wayland/WaylandIdleSource.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScopedEnv.h"

namespace norvaly::platform {
namespace {

using test::ChildProcess;
using test::TempDir;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Idle times below this count as active in these tests, and times from it upwards as idle.
constexpr std::uint32_t kTimeout = WaylandIdleSource::kDefaultTimeoutMs;
constexpr const char* kNobody = "65534";  // sway refuses to run as root

using norvaly::test::ScopedEnv;

// Starts a sway for each test and waits until its socket is there. `sway_` is declared after
// `dir_`, so it is destroyed first, while the folder it runs in still exists.
class SwayIdleTest : public ::testing::Test {
  protected:
    // A skip or a failed ASSERT here keeps the test body from running, so the bodies can rely on
    // `socket_` being set.
    void SetUp() override {
        for (const char* tool : {"sway", "wtype"}) {
            if (!test::HaveProgram(tool)) {
                GTEST_SKIP() << tool << " is not installed";
            }
        }
        const bool root = geteuid() == 0;
        if (root && !test::HaveProgram("setpriv")) {
            GTEST_SKIP() << "running as root and setpriv is not installed";
        }
        runtimeDir_ = dir_.File("runtime");
        std::filesystem::create_directory(runtimeDir_);
        // The XDG rules want the runtime folder private to its user. The folder above it is opened
        // to 0755 instead, so that sway, running as another user, can pass through it and read its
        // config.
        chmod(runtimeDir_.c_str(), 0700);
        chmod(dir_.Path().c_str(), 0755);
        if (root) {
            // These ids must match kNobody, or sway could not create its socket in a folder of
            // mode 0700.
            ASSERT_EQ(chown(runtimeDir_.c_str(), 65534, 65534), 0);
        }
        const std::string config = dir_.File("sway.conf");
        // The temporary stream is closed at the end of this statement, so the config is complete
        // before sway starts.
        std::ofstream(config) << "xwayland disable\nexec true\n";

        std::vector<std::string> argv;
        // setpriv replaces itself with sway after changing the user, so `sway_` still refers to
        // sway's own process. The death signal has the kernel end sway if the test process dies
        // first.
        if (root) {
            argv = {"setpriv",
                    std::string("--reuid=") + kNobody,
                    std::string("--regid=") + kNobody,
                    "--clear-groups",
                    "--pdeathsig",
                    "TERM"};
        }
        argv.insert(argv.end(), {"sway", "-c", config});
        // Sway gets a headless output, software rendering and no input devices. The display
        // variables are blanked so that it does not open a window in the session the tests run
        // from.
        sway_ = ChildProcess::Start(
            argv,
            {"XDG_RUNTIME_DIR=" + runtimeDir_, "HOME=" + dir_.Path().string(), "WLR_BACKENDS=headless",
             "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "WAYLAND_DISPLAY=", "DISPLAY="},
            ChildProcess::Output::Discard);
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (socket_.empty()) {
            ASSERT_LT(Clock::now(), deadline) << "sway did not open a Wayland socket";
            // Reports a sway that exits early at once, without waiting out the ten seconds.
            ASSERT_EQ(sway_->Wait(0), -1) << "sway ended at start";
            // With an error code, a folder that cannot be read yields an empty listing and not an
            // exception, and the loop tries again.
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_, ignored)) {
                const std::string name = entry.path().filename();
                // The socket check matters because libwayland puts a lock file beside the socket:
                // wayland-1.lock has the same prefix as wayland-1.
                if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) {
                    socket_ = entry.path();
                }
            }
            std::this_thread::sleep_for(milliseconds(20));
        }
    }

    void Type() {
        auto wtype = ChildProcess::Start({"wtype", "a"},
                                         {"WAYLAND_DISPLAY=" + socket_, "XDG_RUNTIME_DIR=" + runtimeDir_});
        ASSERT_EQ(wtype->Wait(10'000), 0) << "wtype failed";
    }

    // Queries every 50 ms, like the program's tick, until `done` holds for the idle time.
    template <typename Pred>
    std::uint32_t QueryUntil(LastInputSource& source, Pred done, milliseconds limit) {
        // The last idle time is returned even when the limit passes without `done` holding, so
        // callers have to check the value themselves.
        const auto deadline = Clock::now() + limit;
        std::uint32_t idle = IdleMilliseconds(source, ticks_);
        while (!done(idle) && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(50));
            idle = IdleMilliseconds(source, ticks_);
        }
        return idle;
    }

    TempDir dir_;
    std::string runtimeDir_;
    std::string socket_;
    std::unique_ptr<ChildProcess> sway_;
    SystemTickCounter ticks_;
};

TEST_F(SwayIdleTest, IdleTimeGrowsWithoutInputAndDropsWhenTheUserTypes) {
    // The source counts from before its set-up round trips, so the bound starts there too.
    const std::uint32_t opened = ticks_.Now();
    auto source = WaylandIdleSource::Open(WaylandIdleProtocol::KdeIdle, ticks_, socket_);
    ASSERT_NE(source, nullptr) << "sway offers org_kde_kwin_idle";

    // Within the timeout the user counts as active.
    EXPECT_LT(IdleMilliseconds(*source, ticks_), kTimeout);
    const std::uint32_t idle = QueryUntil(
        *source, [](std::uint32_t ms) { return ms >= kTimeout; }, milliseconds(5000));
    ASSERT_GE(idle, kTimeout) << "no idle event from sway";
    // Never more than the time the compositor can have seen without input.
    EXPECT_LE(idle, static_cast<std::uint32_t>(ticks_.Now() - opened));
    std::this_thread::sleep_for(milliseconds(300));
    // After 300 ms without input the idle time must have grown by at least 250, which leaves 50 ms
    // for coarse clocks: from 2000 it has to reach 2250.
    EXPECT_GE(IdleMilliseconds(*source, ticks_), idle + 250);

    Type();
    EXPECT_LT(QueryUntil(
                  *source, [](std::uint32_t ms) { return ms < kTimeout; }, milliseconds(3000)),
              kTimeout)
        << "typing did not resume the user";
    // Read only once the resume has been seen, which can be a 50 ms pause or more after the key
    // press; the 100 ms allowed at the end of the test cover that.
    const std::uint32_t typed = ticks_.Now();
    const std::uint32_t again = QueryUntil(
        *source, [](std::uint32_t ms) { return ms >= kTimeout; }, milliseconds(5000));
    EXPECT_GE(again, kTimeout);
    // Cutting the difference to 32 bits keeps it right when the counter wraps: from 4294967000 to
    // 704 is 1000 ms.
    EXPECT_LE(again, static_cast<std::uint32_t>(ticks_.Now() - typed) + 100);
}

TEST_F(SwayIdleTest, TheChooserPicksSwaysProtocolInItsSession) {
    ScopedEnv type("XDG_SESSION_TYPE", "wayland");
    ScopedEnv display("WAYLAND_DISPLAY", socket_.c_str());
    ScopedEnv x11("DISPLAY", ":77");  // XWayland would be there, and must not be asked
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", runtimeDir_.c_str());

    bool askedX11 = false;
    // Stands in for opening an X11 source: it notes that it was asked and offers nothing. The flag
    // is declared before the factory, so it outlives the function that refers to it.
    SessionIdleSourceFactory factory(ticks_, [&askedX11]() -> std::unique_ptr<LastInputSource> {
        askedX11 = true;
        return nullptr;
    });
    // The environment is read here, so the overrides above must already be in place.
    ChosenIdleSource chosen = ChooseIdleSource(SessionEnvironment::FromProcess(), factory);
    EXPECT_EQ(chosen.Kind, IdleSourceKind::KdeIdle) << IdleSourceName(chosen.Kind);
    EXPECT_TRUE(chosen.Available());
    EXPECT_FALSE(askedX11);
    std::uint32_t tick = 0;
    EXPECT_TRUE(chosen.Source->GetLastInputInfo(tick));
}

}  // namespace
}  // namespace norvaly::platform
