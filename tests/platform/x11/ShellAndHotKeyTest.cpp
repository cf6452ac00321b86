/*
 * Checks how shell targets are normalised and opened, and how hot keys and a wake-up message get
 * from raw X events to Windows-style messages. The opening test puts a scripted handler first on
 * PATH and reads back what it recorded, since the handler runs in a process the test cannot wait
 * on. The event tests need no X server: small builders fill XCB structures by hand, and
 * TranslateNativeEvent judges them against one fixed set of targets. Hot key and client message
 * cases share that set, so a change to its constants affects both.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/x11/HotKey.h"
#include "platform/x11/NativeEvents.h"
#include "platform/desktop/ShellOpen.h"
#include "tests/support/TempDir.h"

namespace norvaly::platform {
namespace {

// The scheme is matched in any case and written back in lower case, and the blank after its colon
// is dropped. Web addresses and paths pass through as they are, and so does "mail", which is
// shorter than the scheme.
TEST(ShellTarget, TakesMailLinksTheWayTheWindowsShellDoes) {
    EXPECT_EQ(ShellTarget("Mailto: support@norvaly.example.org"), "mailto:support@norvaly.example.org");
    EXPECT_EQ(ShellTarget("MAILTO:a@b.example"), "mailto:a@b.example");
    EXPECT_EQ(ShellTarget("https://norvaly.example.org"), "https://norvaly.example.org");
    EXPECT_EQ(ShellTarget("/opt/norvaly/Help.htm"), "/opt/norvaly/Help.htm");
    EXPECT_EQ(ShellTarget("mail"), "mail");
}

// A stand-in xdg-open on PATH records the arguments it was given.
TEST(ShellOpen, StartsTheHandlerWithOneArgumentAndLeavesNoChild) {
    const norvaly::test::TempDir temp("norvaly-shell-");
    const std::filesystem::path dir = temp.Path();
    const auto record = dir / "args";
    {
        std::ofstream script(dir / "xdg-open");
        // The script writes one line per argument into a .part file and renames it when done. The
        // loop below waits for the final name, so it cannot read a half-written record.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << record.string()
               << ".part\n"
               << "mv " << record.string() << ".part " << record.string() << "\n";
    }
    // A file made by ofstream has no execute permission, and without it the PATH search would not
    // run the script.
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    // Copied into a string because setenv may invalidate the pointer that getenv returned. The old
    // directories stay on PATH behind the new one, as the script itself needs mv.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);

    // If a shell were to parse this name, it would split at the blanks and run touch, leaving a
    // file called pwned. A single recorded line equal to the target shows that the name arrived
    // whole.
    const std::string target = dir.string() + "/Help page; touch " + dir.string() + "/pwned $(id).htm";
    EXPECT_TRUE(ShellOpen(target));
    ::setenv("PATH", oldPath.c_str(), 1);

    // ShellOpen may return before the handler has finished, so this waits up to about two seconds.
    // If the record never appears, the comparison below fails on an empty text.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(record);
    std::stringstream args;
    args << in.rdbuf();
    EXPECT_EQ(args.str(), target + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
    // The handler was started through an intermediate process: nothing is left to reap here.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(HotKey, ModifiersAndKeysMapToX) {
    EXPECT_EQ(XModifiersOf(MOD_ALT), XCB_MOD_MASK_1);
    EXPECT_EQ(XModifiersOf(MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_WIN),
              XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4);
    // Letters map to their lower-case keysym, 0x20 above the virtual key: 0x53 becomes 0x73.
    // Digits keep their value.
    EXPECT_EQ(KeySymOfVirtualKey(0x53), 0x73u);  // S -> XK_s
    EXPECT_EQ(KeySymOfVirtualKey('A'), 0x61u);
    EXPECT_EQ(KeySymOfVirtualKey('7'), 0x37u);
    EXPECT_EQ(KeySymOfVirtualKey(0x70), 0u);  // F1: not offered
}

TEST(HotKey, WithoutAnXDisplayNothingIsGrabbed) {
    GlobalHotKeys keys;  // no application, hence no X connection
    EXPECT_FALSE(keys.Register(-49037, MOD_ALT, 0x53));
    EXPECT_TRUE(keys.Grabs().empty());
}

constexpr std::uint32_t kRoot = 0x100;
constexpr std::uint32_t kWindow = 0x2400007;
constexpr std::uint32_t kAtom = 321;
constexpr std::uint8_t kKeyS = 39;

NativeEventTargets Targets() {
    NativeEventTargets t;
    t.Window = kWindow;
    t.Root = kRoot;
    t.AppMessageAtom = kAtom;
    // The one grab is Alt+S, held both as the Windows pair that the message must carry and as the
    // X keycode and mask that the event is compared with.
    t.HotKeys.push_back(HotKeyGrab{-49037, MOD_ALT, 0x53, kKeyS, XCB_MOD_MASK_1});
    return t;
}

xcb_generic_event_t KeyPress(std::uint8_t keycode, std::uint16_t state, std::uint32_t window = kRoot) {
    xcb_key_press_event_t key{};
    key.response_type = XCB_KEY_PRESS;
    key.detail = keycode;
    key.state = state;
    key.root = kRoot;
    key.event = window;
    // The translator takes the generic event type, so the bytes are copied across; the assertion
    // keeps the copy within the destination.
    xcb_generic_event_t event{};
    static_assert(sizeof key <= sizeof event);
    std::memcpy(&event, &key, sizeof key);
    return event;
}

struct KeyCase {
    const char* Name;
    std::uint8_t KeyCode;
    std::uint16_t State;
    std::uint32_t Window;
    bool Hot;
};

class HotKeyPress : public ::testing::TestWithParam<KeyCase> {};

// Lock keys must not hide the hot key, but a further real modifier must: Alt with Num Lock counts,
// Alt with Control does not. The event window matters too, as the same keys reported for kWindow
// instead of the root give no message.
TEST_P(HotKeyPress, BecomesWmHotKeyWithModifierAndKey) {
    const auto& c = GetParam();
    const auto msg = TranslateNativeEvent(KeyPress(c.KeyCode, c.State, c.Window), Targets());
    // A mismatch ends the case here, so the optional is read below only when it holds a message.
    ASSERT_EQ(msg.has_value(), c.Hot);
    if (c.Hot) {
        EXPECT_EQ(msg->Msg, WM_HOTKEY);
        // The id is negative, so it is compared after a cast back to signed 32 bits.
        EXPECT_EQ(static_cast<std::int32_t>(msg->WParam), -49037);
        EXPECT_EQ(msg->LParam & 0xFFFF, MOD_ALT);
        // The low 16 bits of LParam hold the modifiers and the next 16 the virtual key, so Alt+S
        // gives 0x00530001.
        EXPECT_EQ((msg->LParam >> 16) & 0xFFFF, 0x53);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HotKeyPress,
    ::testing::Values(KeyCase{"AltS", kKeyS, XCB_MOD_MASK_1, kRoot, true},
                      KeyCase{"WithCapsLock", kKeyS, XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK, kRoot, true},
                      KeyCase{"WithNumLock", kKeyS, XCB_MOD_MASK_1 | XCB_MOD_MASK_2, kRoot, true},
                      KeyCase{"WithBothLocks", kKeyS, XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK,
                              kRoot, true},
                      KeyCase{"PlainS", kKeyS, 0, kRoot, false},
                      KeyCase{"CtrlS", kKeyS, XCB_MOD_MASK_CONTROL, kRoot, false},
                      KeyCase{"CtrlAltS", kKeyS, XCB_MOD_MASK_1 | XCB_MOD_MASK_CONTROL, kRoot, false},
                      KeyCase{"AltOtherKey", kKeyS + 1, XCB_MOD_MASK_1, kRoot, false},
                      KeyCase{"AltSInAWindow", kKeyS, XCB_MOD_MASK_1, kWindow, false}),
    [](const auto& info) { return std::string(info.param.Name); });

xcb_generic_event_t ClientMessage(std::uint32_t window, std::uint32_t type, std::uint8_t format,
                                  std::uint32_t l0) {
    xcb_client_message_event_t client{};
    // The server sets the top bit on events made with SendEvent, giving 33 + 128 = 161. The
    // accepted case below therefore needs the type compared without that bit.
    client.response_type = XCB_CLIENT_MESSAGE | 0x80;  // sent by another client
    client.window = window;
    client.type = type;
    client.format = format;
    client.data.data32[0] = l0;
    xcb_generic_event_t event{};
    static_assert(sizeof client <= sizeof event);
    std::memcpy(&event, &client, sizeof client);
    return event;
}

// Each rejected message differs from the accepted one in a single field: window, type, format or
// first data word.
TEST(HandOverMessage, OnlyTheWmAppClientMessageToTheWindowCounts) {
    const auto targets = Targets();
    const auto wake = TranslateNativeEvent(ClientMessage(kWindow, kAtom, 32, WM_APP), targets);
    ASSERT_TRUE(wake.has_value());
    EXPECT_EQ(wake->Msg, WM_APP);
    EXPECT_FALSE(TranslateNativeEvent(ClientMessage(kWindow + 1, kAtom, 32, WM_APP), targets));
    EXPECT_FALSE(TranslateNativeEvent(ClientMessage(kWindow, kAtom + 1, 32, WM_APP), targets));
    EXPECT_FALSE(TranslateNativeEvent(ClientMessage(kWindow, kAtom, 8, WM_APP), targets));
    EXPECT_FALSE(TranslateNativeEvent(ClientMessage(kWindow, kAtom, 32, WM_APP + 1), targets));
    auto noAtom = targets;
    // An atom of 0 means none is known. The message type is 0 as well, so plain equality would
    // wrongly accept it.
    noAtom.AppMessageAtom = 0;
    EXPECT_FALSE(TranslateNativeEvent(ClientMessage(kWindow, 0, 32, WM_APP), noAtom));
}

}  // namespace
}  // namespace norvaly::platform
