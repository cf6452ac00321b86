/*
 * Checks how a second start finds the window of the running instance and brings it forward, using
 * a list of windows in place of a real desktop. Each case supplies windows, its own path and
 * perhaps the process id of the lock holder; HandOverToRunningInstance then works through the
 * TopLevelWindows interface. The fake answers queries from its list and writes posts and
 * foreground requests to Calls as text, so that one comparison covers what was done, to which
 * window and in which order.
 */
#include "platform/x11/SingleInstance.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace norvaly::platform {
namespace {

constexpr const char* kOwnPath = "/opt/norvaly/norvaly";

struct FakeWindow {
    WindowHandle Handle;
    std::string ClassName;
    std::string ModulePath;
    bool Visible;
    std::uint32_t Pid = 0;
};

// A window list given by the test, topmost first; records what the hand-over does to it.
class FakeWindows final : public TopLevelWindows {
  public:
    explicit FakeWindows(std::vector<FakeWindow> windows) : windows_(std::move(windows)) {}

    // Visited is raised before the callback runs, so it includes the window at which the search
    // stopped.
    void EnumWindows(const std::function<bool(WindowHandle)>& visit) override {
        for (const auto& w : windows_) {
            ++Visited;
            if (!visit(w.Handle)) {
                return;
            }
        }
    }
    std::string GetClassName(WindowHandle window) override { return Find(window).ClassName; }
    std::string GetWindowModulePath(WindowHandle window) override { return Find(window).ModulePath; }
    std::uint32_t GetWindowProcessId(WindowHandle window) override { return Find(window).Pid; }
    bool IsWindowVisible(WindowHandle window) override { return Find(window).Visible; }
    void PostMessage(WindowHandle window, std::uint32_t message, std::uint64_t wParam,
                     std::int64_t lParam) override {
        // The text holds window, message and both parameters in that order: WM_APP, 0x8000, sent
        // to window 7 reads "post 7 32768 0 0".
        Calls.push_back("post " + std::to_string(window) + " " + std::to_string(message) + " " +
                        std::to_string(wParam) + " " + std::to_string(lParam));
    }
    void SetForegroundWindow(WindowHandle window) override {
        Calls.push_back("foreground " + std::to_string(window));
    }

    std::vector<std::string> Calls;
    int Visited = 0;

  private:
    // The reference points into windows_, which is not changed after construction. A handle
    // outside the list throws, so code that asks about a window it was never given fails the test.
    const FakeWindow& Find(WindowHandle handle) const {
        for (const auto& w : windows_) {
            if (w.Handle == handle) {
                return w;
            }
        }
        throw std::logic_error("unknown window");
    }
    std::vector<FakeWindow> windows_;
};

struct HandOverCase {
    const char* Name;
    std::vector<FakeWindow> Windows;
    std::string OwnPath;
    // The handle that the hand-over must return, or 0 when no window qualifies; Calls must then be
    // empty.
    WindowHandle Found;
    std::vector<std::string> Calls;
    // Both this and FakeWindow::Pid default to 0. The cases that leave them out therefore also
    // require that two zeros are not taken for the same process: window 3 of the other program is
    // still skipped.
    std::uint32_t LockHolder = 0;
};

// GoogleTest finds this overload by argument type and prints the case name in place of the raw
// bytes of the structure.
void PrintTo(const HandOverCase& c, std::ostream* os) {
    *os << c.Name;
}

class HandOver : public ::testing::TestWithParam<HandOverCase> {};

// The list is compared as a whole, so an extra call, a missing one or a foreground request ahead
// of the post all fail.
TEST_P(HandOver, WakesAndRaisesOnlyOurOwnSettingsWindow) {
    const HandOverCase& c = GetParam();
    FakeWindows windows(c.Windows);
    EXPECT_EQ(HandOverToRunningInstance(windows, c.OwnPath, c.LockHolder), c.Found);
    EXPECT_EQ(windows.Calls, c.Calls);
}

// A window needs the exact class name and then either the lock holder's process id or our own
// path, where a trailing " (deleted)" is disregarded. With holder 42, window 7 of process 42
// matches at a foreign path, and window 7 of process 9 matches by path. A hidden window gets the
// message before it is raised; a visible one is just raised.
INSTANTIATE_TEST_SUITE_P(
    Windows, HandOver,
    ::testing::Values(
        HandOverCase{"HiddenGetsTheMessageThenTheForeground",
                     {{7, "TMainForm", kOwnPath, false}},
                     kOwnPath,
                     7,
                     {"post 7 32768 0 0", "foreground 7"}},
        HandOverCase{
            "VisibleOnlyComesForward", {{7, "TMainForm", kOwnPath, true}}, kOwnPath, 7, {"foreground 7"}},
        HandOverCase{"OtherProgramsTMainFormIsSkipped",
                     {{3, "TMainForm", "/usr/bin/otherapp", false}, {9, "TMainForm", kOwnPath, true}},
                     kOwnPath,
                     9,
                     {"foreground 9"}},
        HandOverCase{"CopyAtAnotherPathFindsNothing",
                     {{7, "TMainForm", kOwnPath, false}},
                     "/home/user/copy/norvaly",
                     0,
                     {}},
        HandOverCase{"ClassIsCaseSensitive",
                     {{4, "tmainform", kOwnPath, false}, {5, "Norvaly", kOwnPath, true}},
                     kOwnPath,
                     0,
                     {}},
        HandOverCase{"NoWindowsNothingDone", {}, kOwnPath, 0, {}},
        // Reinstalled over the running program: the kernel marks its old file as deleted.
        HandOverCase{"ReplacedExecutableStillMatches",
                     {{3, "TMainForm", "/opt/norvaly/norvaly.old (deleted)", false},
                      {7, "TMainForm", std::string(kOwnPath) + " (deleted)", false}},
                     kOwnPath,
                     7,
                     {"post 7 32768 0 0", "foreground 7"}},
        HandOverCase{"UnreadablePathsNeverMatch", {{7, "TMainForm", "", false}}, "", 0, {}},
        // One instance per user and display, whichever installed copy holds the lock.
        HandOverCase{"TheLockHolderIsFoundAtAnyPath",
                     {{3, "TMainForm", "/usr/bin/otherapp", true, 55},
                      {7, "TMainForm", "/home/user/.local/bin/norvaly", false, 42}},
                     kOwnPath,
                     7,
                     {"post 7 32768 0 0", "foreground 7"},
                     42},
        HandOverCase{"AnotherProcessAtAnotherPathIsNotTheHolder",
                     {{3, "TMainForm", "/usr/bin/otherapp", true, 55}},
                     kOwnPath,
                     0,
                     {},
                     42},
        HandOverCase{"AnInstanceThatDoesNotSayIsFoundByItsPath",
                     {{7, "TMainForm", kOwnPath, true, 9}},
                     kOwnPath,
                     7,
                     {"foreground 7"},
                     42}),
    [](const ::testing::TestParamInfo<HandOverCase>& info) { return std::string(info.param.Name); });

// Windows 2 and 3 both qualify, and the search must end at 2 without looking further. Finding
// alone must neither post nor raise anything, hence the empty Calls.
TEST(FindRunningInstance, StopsAtTheTopmostMatch) {
    FakeWindows windows({{1, "Other", "", true},
                         {2, "TMainForm", kOwnPath, true},
                         {3, "TMainForm", kOwnPath, false},
                         {4, "Other", "", true}});
    EXPECT_EQ(FindRunningInstance(windows, kOwnPath), 2u);
    EXPECT_EQ(windows.Visited, 2);
    EXPECT_TRUE(windows.Calls.empty());
}

}  // namespace
}  // namespace norvaly::platform
