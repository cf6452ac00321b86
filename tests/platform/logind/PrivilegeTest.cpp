/*
 * Checks that SetPrivilege and PowerOff make their token and exit calls in a fixed order and stop
 * at the first call that fails. The scripted token and the logging session append one line of text
 * per call to the same vector, so comparing that vector covers arguments, order and missing or
 * extra calls across both objects. The later tests run against ProcessTokenApi, which keeps real
 * state: enabled privileges and open handles. They check the results and state changes that the
 * scripted token only pretends to have.
 */
#include "platform/logind/Privilege.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/logind/PowerOff.h"
#include "platform/logind/ProcessTokenApi.h"
#include "platform/logind/RecordingExitSession.h"

namespace norvaly::platform {
namespace {

// A token whose calls can be made to fail one by one; writes every call to a shared log.
class ScriptedToken final : public TokenApi {
  public:
    explicit ScriptedToken(std::vector<std::string>& log) : log_(log) {}

    bool OpenProcessToken(std::uint32_t desiredAccess, TokenHandle& token) override {
        log_.push_back("open " + std::to_string(desiredAccess));
        // The call is logged before its outcome is decided, so a failed open still shows up, and
        // token keeps the caller's value.
        if (!OpenWorks) {
            return false;
        }
        // The same 42 must come back in the adjust and close lines, which proves that the opened
        // handle is the one passed on.
        token = 42;
        return true;
    }
    bool LookupPrivilegeValueA(const char* systemName, const char* name, LUID& luid) override {
        log_.push_back(std::string("lookup ") + (systemName == nullptr ? "local " : "remote ") + name);
        // Written even when the lookup is set to fail, so only the return value tells the caller
        // to stop.
        luid = LUID{19, 0};
        return LookupWorks;
    }
    bool AdjustTokenPrivileges(TokenHandle token, bool disableAll, const TOKEN_PRIVILEGES& newState,
                               std::uint32_t bufferLength, TOKEN_PRIVILEGES* previousState,
                               std::uint32_t* returnLength) override {
        // Optional parts appear in the line only when they apply. " length0" needs a non-null
        // returnLength that holds 0 on entry, so it pins down that the caller initialises it.
        // Privileges[0] is read whatever PrivilegeCount says, and previousState is never filled
        // in.
        log_.push_back("adjust " + std::to_string(token) + (disableAll ? " all" : "") + " count " +
                       std::to_string(newState.PrivilegeCount) + " luid " +
                       std::to_string(newState.Privileges[0].Luid.LowPart) + " attributes " +
                       std::to_string(newState.Privileges[0].Attributes) + " buffer " +
                       std::to_string(bufferLength) + (previousState != nullptr ? " previous" : "") +
                       (returnLength != nullptr && *returnLength == 0 ? " length0" : ""));
        return AdjustWorks;
    }
    bool CloseHandle(TokenHandle handle) override {
        log_.push_back("close " + std::to_string(handle));
        return true;
    }

    bool OpenWorks = true;
    bool LookupWorks = true;
    bool AdjustWorks = true;

  private:
    // A reference, not a copy: the vector must outlive the token, and a session built on it
    // interleaves its lines with these.
    std::vector<std::string>& log_;
};

// Logs ExitWindowsEx into the same log as the token.
class LoggedExitSession final : public ExitSession {
  public:
    explicit LoggedExitSession(std::vector<std::string>& log) : log_(log) {}
    bool ExitWindowsEx(std::uint32_t flags, std::uint32_t reason) override {
        log_.push_back("exit " + std::to_string(flags) + " " + std::to_string(reason));
        return Result;
    }
    bool Result = true;

  private:
    std::vector<std::string>& log_;
};

// 40 is TOKEN_ADJUST_PRIVILEGES (32) plus TOKEN_QUERY (8), and attributes 2 is
// SE_PRIVILEGE_ENABLED. The buffer of 16 holds one entry: 4 bytes of count, 8 of LUID and 4 of
// attributes.
const std::vector<std::string> kEnable = {"open 40", "lookup local SeShutdownPrivilege",
                                          "adjust 42 count 1 luid 19 attributes 2 buffer 16 previous length0",
                                          "close 42"};
// Differs from kEnable only in attributes 0: switching off opens the token and looks up the name
// afresh.
const std::vector<std::string> kDisable = {
    "open 40", "lookup local SeShutdownPrivilege",
    "adjust 42 count 1 luid 19 attributes 0 buffer 16 previous length0", "close 42"};

TEST(SetPrivilege, OpensLooksUpAdjustsAndCloses) {
    std::vector<std::string> log;
    ScriptedToken token(log);
    EXPECT_TRUE(SetPrivilege(token, SE_SHUTDOWN_NAME, true));
    EXPECT_EQ(log, kEnable);
    log.clear();
    EXPECT_TRUE(SetPrivilege(token, SE_SHUTDOWN_NAME, false));
    EXPECT_EQ(log, kDisable);
}

// Open, Lookup and Adjust say which calls succeed. Calls is the whole log expected, both from
// SetPrivilege and from a PowerOff that hits the same failure.
struct FailureCase {
    const char* Name;
    bool Open, Lookup, Adjust;
    std::vector<std::string> Calls;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.Name;
}

class SetPrivilegeFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SetPrivilegeFailure, IsFalseAndLeavesNoHandleOpen) {
    const FailureCase& c = GetParam();
    std::vector<std::string> log;
    ScriptedToken token(log);
    token.OpenWorks = c.Open;
    token.LookupWorks = c.Lookup;
    token.AdjustWorks = c.Adjust;
    EXPECT_FALSE(SetPrivilege(token, SE_SHUTDOWN_NAME, true));
    EXPECT_EQ(log, c.Calls);

    // PowerOff asks for nothing, and does not try to switch the privilege off either.
    log.clear();
    // Shares the token's log, so an exit request made despite the failure would show as an extra
    // line.
    LoggedExitSession session(log);
    PowerOff(token, session);
    EXPECT_EQ(log, c.Calls);
}

// A failed open leaves no handle to close, while a failed lookup must still close the one it has.
// A failed adjust makes the same calls as a success, hence kEnable; only the return value differs.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetPrivilegeFailure,
    ::testing::Values(
        FailureCase{"OpenFailsClosesNothing", false, true, true, {"open 40"}},
        FailureCase{
            "LookupFails", true, false, true, {"open 40", "lookup local SeShutdownPrivilege", "close 42"}},
        FailureCase{"AdjustFails", true, true, false, kEnable}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.Name); });

TEST(PowerOff, RequestsShutdownForcePowerOffBetweenEnableAndDisable) {
    std::vector<std::string> log;
    ScriptedToken token(log);
    LoggedExitSession session(log);
    session.Result = false;  // a refused request changes nothing here
    PowerOff(token, session);
    std::vector<std::string> expected = kEnable;
    // 13 is EWX_SHUTDOWN (1) + EWX_FORCE (4) + EWX_POWEROFF (8).
    expected.push_back("exit 13 0");
    expected.insert(expected.end(), kDisable.begin(), kDisable.end());
    EXPECT_EQ(log, expected);
}

TEST(ProcessTokenApi, ShutdownPrivilegeIsSwitchedOnForTheRequestAndOffAfter) {
    ProcessTokenApi token;
    LUID shutdown;
    // The lower-case spelling must be found too: the lookup ignores case.
    ASSERT_TRUE(token.LookupPrivilegeValueA(nullptr, "seshutdownprivilege", shutdown));
    EXPECT_EQ(shutdown.LowPart, 19u);
    EXPECT_FALSE(token.IsEnabled(shutdown));

    // Samples the privilege from inside the request, the one moment it should be on; after
    // PowerOff returns it is off again and could prove nothing.
    struct CheckingSession final : ExitSession {
        ProcessTokenApi& Token;
        LUID Luid;
        std::vector<bool> EnabledAtRequest;
        CheckingSession(ProcessTokenApi& t, LUID l) : Token(t), Luid(l) {}
        bool ExitWindowsEx(std::uint32_t flags, std::uint32_t) override {
            EXPECT_EQ(flags, kPowerOffFlags);
            EnabledAtRequest.push_back(Token.IsEnabled(Luid));
            return true;
        }
    } session(token, shutdown);

    PowerOff(token, session);
    PowerOff(token, session);
    EXPECT_EQ(session.EnabledAtRequest, (std::vector<bool>{true, true}));
    EXPECT_FALSE(token.IsEnabled(shutdown));
    // Each PowerOff opens the token twice, to enable and to disable, so four handles must have
    // been closed by now.
    EXPECT_EQ(token.OpenHandleCount(), 0u);
}

TEST(ProcessTokenApi, RefusesWhatTheRealCallsRefuse) {
    ProcessTokenApi token;
    LUID luid;
    EXPECT_FALSE(token.LookupPrivilegeValueA(nullptr, "SeNoSuchPrivilege", luid));
    EXPECT_FALSE(token.LookupPrivilegeValueA("otherhost", SE_SHUTDOWN_NAME, luid));

    TokenHandle handle = 0;
    EXPECT_FALSE(token.OpenProcessToken(0, handle));
    // TOKEN_QUERY alone is enough to open the token but not to adjust it, so the refusal below
    // comes from the access asked for here.
    ASSERT_TRUE(token.OpenProcessToken(TOKEN_QUERY, handle));
    TOKEN_PRIVILEGES request{};
    request.PrivilegeCount = 1;
    request.Privileges[0] = {LUID{19, 0}, SE_PRIVILEGE_ENABLED};
    EXPECT_FALSE(
        token.AdjustTokenPrivileges(handle, false, request, 0, nullptr, nullptr));  // no adjust right
    EXPECT_TRUE(token.CloseHandle(handle));
    EXPECT_FALSE(token.CloseHandle(handle));
    EXPECT_FALSE(token.AdjustTokenPrivileges(handle, false, request, 0, nullptr, nullptr));  // closed
}

TEST(ProcessTokenApi, ReportsThePreviousStateAndChangesNothingWhenItDoesNotFit) {
    ProcessTokenApi token;
    TokenHandle handle = 0;
    ASSERT_TRUE(token.OpenProcessToken(TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, handle));
    TOKEN_PRIVILEGES request{};
    request.PrivilegeCount = 1;
    request.Privileges[0] = {LUID{19, 0}, SE_PRIVILEGE_ENABLED};

    TOKEN_PRIVILEGES previous{};
    std::uint32_t length = 0;
    // 8 bytes cannot hold the 16 needed for one previous entry: the call fails, reports the needed
    // length and leaves the privilege off.
    EXPECT_FALSE(token.AdjustTokenPrivileges(handle, false, request, 8, &previous, &length));
    EXPECT_EQ(length, 16u);
    EXPECT_FALSE(token.IsEnabled(LUID{19, 0}));

    EXPECT_TRUE(token.AdjustTokenPrivileges(handle, false, request, sizeof previous, &previous, &length));
    EXPECT_TRUE(token.IsEnabled(LUID{19, 0}));
    EXPECT_EQ(previous.PrivilegeCount, 1u);
    EXPECT_EQ(previous.Privileges[0].Attributes, 0u);

    // Nothing changes the second time, so nothing is reported.
    EXPECT_TRUE(token.AdjustTokenPrivileges(handle, false, request, sizeof previous, &previous, &length));
    EXPECT_EQ(previous.PrivilegeCount, 0u);
    // Only the 4-byte count is reported, with no entry after it.
    EXPECT_EQ(length, 4u);

    // A privilege the token does not hold: success, and no change.
    request.Privileges[0].Luid = LUID{24, 0};
    // True here does not mean the privilege was granted, so a caller that must know has to check
    // the state itself.
    EXPECT_TRUE(token.AdjustTokenPrivileges(handle, false, request, sizeof previous, &previous, &length));
    EXPECT_FALSE(token.IsEnabled(LUID{24, 0}));

    // With disableAll set the request is ignored: it still names LUID 24, yet 19 is switched off.
    EXPECT_TRUE(token.AdjustTokenPrivileges(handle, true, request, sizeof previous, &previous, &length));
    EXPECT_FALSE(token.IsEnabled(LUID{19, 0}));
    EXPECT_TRUE(token.CloseHandle(handle));
}

TEST(RecordingExitSession, RecordsEveryRequest) {
    ProcessTokenApi token;
    RecordingExitSession session;
    PowerOff(token, session);
    PowerOff(token, session);
    // Must stop the test on a mismatch, since the lines below index into Requests.
    ASSERT_EQ(session.Requests.size(), 2u);
    EXPECT_EQ(session.Requests[0].Flags, 13u);
    EXPECT_EQ(session.Requests[0].Reason, 0u);
}

}  // namespace
}  // namespace norvaly::platform
