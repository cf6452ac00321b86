// Joysticks found and read on a fake device tree: FIFOs stand for the event nodes (a FIFO can be
// opened for writing without blocking only while someone reads it, which shows what was opened),
// udev's database and sysfs are plain files.
#include "platform/input/JoystickActivity.h"

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace norvaly::platform {
namespace {

constexpr const char* kJoystick = "E:ID_INPUT=1\nE:ID_INPUT_JOYSTICK=1\n";
constexpr const char* kKeyboard = "E:ID_INPUT=1\nE:ID_INPUT_KEY=1\nE:ID_INPUT_KEYBOARD=1\n";

class FakeTree {
  public:
    FakeTree() {
        paths.Devices = dir_.File("dev/input");
        paths.SysClass = dir_.File("sys/class/input");
        paths.UdevData = dir_.File("run/udev/data");
        for (const std::string& d : {paths.Devices, paths.SysClass, paths.UdevData}) {
            std::filesystem::create_directories(d);
        }
    }

    // eventN as the kernel makes it (node and sysfs), then udev's entry, if any.
    void Add(int n, const char* udev) {
        Node(n);
        Udev(n, udev);
    }
    void Node(int n) {
        const std::string name = "event" + std::to_string(n);
        std::filesystem::create_directories(paths.SysClass + "/" + name);
        std::ofstream(paths.SysClass + "/" + name + "/dev") << "13:" << 64 + n << "\n";
        ASSERT_EQ(mkfifo((paths.Devices + "/" + name).c_str(), 0600), 0);
    }
    void Udev(int n, const char* udev) {
        if (udev == nullptr) {
            return;
        }
        // As udev does: a temporary file renamed into place.
        const std::string entry = paths.UdevData + "/c13:" + std::to_string(64 + n);
        std::ofstream(entry + ".tmp") << udev;
        std::filesystem::rename(entry + ".tmp", entry);
    }
    void Remove(int n) { std::filesystem::remove(paths.Devices + "/event" + std::to_string(n)); }

    // A writer on eventN; -1 when nobody reads it (the program did not open it).
    int Writer(int n) const {
        return open((paths.Devices + "/event" + std::to_string(n)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }

    InputPaths paths;

  private:
    test::TempDir dir_;
};

void Press(int writer) {
    input_event events[2] = {};
    events[0].type = EV_KEY;
    events[0].code = BTN_SOUTH;
    events[0].value = 1;
    events[1].type = EV_SYN;
    ASSERT_EQ(write(writer, events, sizeof(events)), static_cast<ssize_t>(sizeof(events)));
}

// Takes in news as the event loop would: when the descriptor is readable, until `done` or 5 s.
template <class Done>
bool ProcessUntil(JoystickActivity& activity, std::uint32_t now, Done done) {
    for (int round = 0; round < 50 && !done(); ++round) {
        pollfd fd{activity.Descriptor(), POLLIN, 0};
        if (poll(&fd, 1, 100) > 0) {
            activity.Process(now);
        }
    }
    return done();
}

struct DeviceCase {
    const char* Name;
    const char* Udev;  // nullptr: no entry
    bool Read;
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.Name;
}

class Discovery : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(Discovery, OnlyJoysticksAreOpened) {
    FakeTree tree;
    tree.Add(3, GetParam().Udev);
    JoystickActivity activity(tree.paths);
    EXPECT_EQ(activity.OpenDevices(), GetParam().Read ? 1u : 0u);
    const int writer = tree.Writer(3);
    EXPECT_EQ(writer >= 0, GetParam().Read) << "opened by the program";
    if (writer >= 0) {
        close(writer);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, Discovery,
    ::testing::Values(DeviceCase{"Gamepad", kJoystick, true}, DeviceCase{"Keyboard", kKeyboard, false},
                      DeviceCase{"Mouse", "E:ID_INPUT=1\nE:ID_INPUT_MOUSE=1\n", false},
                      // A receiver that is both: the session sees its keys; we never read it.
                      DeviceCase{"JoystickAndKeyboard", "E:ID_INPUT_JOYSTICK=1\nE:ID_INPUT_KEYBOARD=1\n", false},
                      DeviceCase{"NoUdevEntry", nullptr, false},
                      DeviceCase{"NotSetToOne", "E:ID_INPUT_JOYSTICK=0\n", false}),
    [](const ::testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.Name); });

TEST(JoystickActivity, ADeviceThatCannotBeOpenedIsSkippedQuietly) {
    FakeTree tree;
    std::filesystem::create_symlink(tree.paths.Devices + "/missing", tree.paths.Devices + "/event5");
    std::filesystem::create_directories(tree.paths.SysClass + "/event5");
    std::ofstream(tree.paths.SysClass + "/event5/dev") << "13:69\n";
    tree.Udev(5, kJoystick);
    tree.Add(6, kJoystick);
    JoystickActivity activity(tree.paths);
    EXPECT_EQ(activity.OpenDevices(), 1u);
}

TEST(JoystickActivity, AButtonPressIsActivityAndQuietDevicesWakeNobody) {
    FakeTree tree;
    tree.Add(2, kJoystick);
    JoystickActivity activity(tree.paths);
    ASSERT_GE(activity.Descriptor(), 0);
    EXPECT_EQ(activity.Idle(1000, 90000), 90000u) << "no activity yet";

    const int writer = tree.Writer(2);
    ASSERT_GE(writer, 0);
    pollfd fd{activity.Descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 200), 0) << "an open device that sends nothing wakes nobody";
    Press(writer);
    ASSERT_TRUE(ProcessUntil(activity, 5000, [&] { return activity.Idle(5000, 90000) == 0; }));
    EXPECT_EQ(activity.Idle(8000, 90000), 3000u);
    EXPECT_EQ(activity.Idle(8000, 1200), 1200u) << "the session's input is newer";
    close(writer);
}

TEST(JoystickActivity, AGamepadPluggedInLaterIsFoundOnceUdevHasItsEntry) {
    FakeTree tree;
    JoystickActivity activity(tree.paths);
    EXPECT_EQ(activity.OpenDevices(), 0u);
    tree.Node(7);  // the node comes first, udev's entry a moment later
    tree.Udev(7, kJoystick);
    ASSERT_TRUE(ProcessUntil(activity, 100, [&] { return activity.OpenDevices() == 1; }));
    const int writer = tree.Writer(7);
    ASSERT_GE(writer, 0);
    Press(writer);
    ASSERT_TRUE(ProcessUntil(activity, 2000, [&] { return activity.Idle(2000, 90000) == 0; }));
    close(writer);
}

TEST(JoystickActivity, UnpluggingIsHarmless) {
    FakeTree tree;
    tree.Add(1, kJoystick);
    tree.Add(4, kJoystick);
    JoystickActivity activity(tree.paths);
    ASSERT_EQ(activity.OpenDevices(), 2u);
    const int writer = tree.Writer(1);
    ASSERT_GE(writer, 0);
    Press(writer);
    close(writer);  // the device goes: its end is read, and it is closed
    tree.Remove(1);
    ASSERT_TRUE(ProcessUntil(activity, 700, [&] { return activity.OpenDevices() == 1; }));
    EXPECT_EQ(activity.Idle(700, 90000), 0u) << "the press just before the unplugging counts";
    pollfd fd{activity.Descriptor(), POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 200), 0) << "nothing is left to wake anyone";

    const int other = tree.Writer(4);
    ASSERT_GE(other, 0) << "the other gamepad is still read";
    Press(other);
    ASSERT_TRUE(ProcessUntil(activity, 900, [&] { return activity.Idle(900, 90000) == 0; }));
    close(other);
}

}  // namespace
}  // namespace norvaly::platform
