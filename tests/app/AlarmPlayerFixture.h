#pragma once
// The alarm player inside the settings window, on the virtual sound device. The output's sleeps
// move the device clock on by their whole length but take only a fraction of it, so seconds of
// audio play in a fraction of a second.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/output/DXAudioOut.h"
#include "audio/readers/MP3In.h"
#include "audio/readers/WaveIn.h"
#include "platform/core/Synchronize.h"
#include "tests/support/VirtualSoundSystem.h"
#include "tests/support/TempDir.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The samples of a RIFF/WAVE file: its data chunk.
inline Bytes WavData(const fs::path& path) {
    const Bytes file = ReadFile(path);
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t(file[at]) | std::uint32_t(file[at + 1]) << 8 |
               std::uint32_t(file[at + 2]) << 16 | std::uint32_t(file[at + 3]) << 24;
    };
    for (std::size_t p = 12; p + 8 <= file.size(); p += 8 + le32(p + 4) + (le32(p + 4) & 1)) {
        if (std::equal(file.begin() + p, file.begin() + p + 4, "data")) {
            const std::size_t size = std::min<std::size_t>(le32(p + 4), file.size() - p - 8);
            return Bytes(file.begin() + p + 8, file.begin() + p + 8 + size);
        }
    }
    return {};
}

inline bool Contains(const Bytes& haystack, const Bytes& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// How often the first `length` bytes of `needle` stand in `haystack`.
inline int Occurrences(const Bytes& haystack, const Bytes& needle, std::size_t length = 4096) {
    const auto first = needle.begin();
    const auto last = needle.begin() + static_cast<std::ptrdiff_t>(std::min(length, needle.size()));
    int count = 0;
    for (auto at = std::search(haystack.begin(), haystack.end(), first, last); at != haystack.end();
         at = std::search(at + 1, haystack.end(), first, last)) {
        ++count;
    }
    return count;
}

template <class Predicate>
inline bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class AlarmPlayerFixture : public SettingsWindowFixture {
  protected:
    // The alarm sounds, made once for all cases.
    static void SetUpTestSuite() {
        soundsDir_ = std::make_unique<TempDir>("norvaly-alarms-");
        const std::string command =
            std::string("bash '") + NORVALY_MAKE_ALARMS + "' '" + soundsDir_->Path().string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() { soundsDir_.reset(); }

    void SetUp() override {
        // Calls queued for the main thread run from the Qt loop, as in the program.
        platform::SetWakeMainThread([] {
            QMetaObject::invokeMethod(
                qApp, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
        });
    }
    void TearDown() override { platform::SetWakeMainThread({}); }
    // The window goes before the sound system it plays through.
    ~AlarmPlayerFixture() override { form_.reset(); }

    static fs::path Sound(const char* name) { return soundsDir_->Path() / name; }

    // A copy of one of the sounds under another name in the test's directory ("text": a file
    // that is no sound at all).
    std::string Place(const char* source, const std::string& name) const {
        const fs::path path = dir_ / name;
        fs::create_directories(path.parent_path());
        if (std::string(source) == "text") {
            std::ofstream(path) << "not a sound\n";
        } else {
            fs::copy_file(Sound(source), path);
        }
        return path.string();
    }

    // A shown settings window over config.ini `config`, playing through the virtual device with
    // its sleeps `speedUp` times shorter than the time they stand for.
    SettingsWindow& AlarmForm(const std::string& config, int speedUp = 20) {
        WriteConfig(config);
        AppServices services;
        services.ExePath = (dir_ / "norvaly").string();
        services.IdleMilliseconds = [this] { return idleMs_; };
        services.PowerOff = [this] { ++powerOffs_; };
        services.ShellOpen = [](const std::string&) {};
        services.Sound = &system_;
        form_ = std::make_unique<SettingsWindow>(std::move(services));
        form_->DXAudioOut1->SetSleepFunction([this, speedUp](std::uint32_t ms) {
            std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / speedUp));
            clock_.AdvanceMs(ms);
        });
        form_->show();
        return *form_;
    }

    // The error message `action` raised, "" for none. The check that looks for the message box
    // runs from the event loop: it is run here also when no box came, so that it cannot take the
    // box of a later action.
    template <class Action>
    static QString MessageOf(Action&& action) {
        const QString text = ErrorMessageOf(std::forward<Action>(action));
        QApplication::processEvents();
        return text;
    }

    bool Playing() const { return form_->DXAudioOut1->RunState() == rsPlaying; }

    // A tick that starts the alarm again does not wait for the worker to begin the run: the
    // output's second ring (and no third) comes on the worker's time, and then it plays.
    ::testing::AssertionResult SecondRunBegins() const {
        if (!WaitFor([&] { return system_.BufferCount() >= 2u; }) || system_.BufferCount() != 2u) {
            return ::testing::AssertionFailure() << system_.BufferCount() << " rings, not 2";
        }
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult SecondRunPlays() const {
        if (auto begun = SecondRunBegins(); !begun) {
            return begun;
        }
        return WaitFor([&] { return Playing(); }) ? ::testing::AssertionSuccess()
                                                 : ::testing::AssertionFailure() << "the second run never plays";
    }
    bool Idle() const { return form_->DXAudioOut1->RunState() == rsIdle; }

    static inline std::unique_ptr<TempDir> soundsDir_;
    platform::DrivenDeviceClock clock_;
    platform::VirtualSoundSystem system_{clock_};
};


}  // namespace norvaly::test
