// The alarm player inside the settings window, on the virtual sound device: Preview, the volume
// track bar, closing the window, and the idle tick's alarm in the last minute. The output's sleeps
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
#include "tests/app/SettingsWindowFixture.h"
#include "tests/support/TempDir.h"

namespace norvaly::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), {}};
}

// The samples of a RIFF/WAVE file: its data chunk.
Bytes WavData(const fs::path& path) {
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

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return !needle.empty() &&
           std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// How often the first `length` bytes of `needle` stand in `haystack`.
int Occurrences(const Bytes& haystack, const Bytes& needle, std::size_t length = 4096) {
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
bool WaitFor(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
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

class AlarmPlayer : public SettingsWindowFixture {
  protected:
    // The alarm sounds, made once for all cases.
    static void SetUpTestSuite() {
        soundsDir_ = std::make_unique<TempDir>("norvaly-alarms-");
        sounds_ = soundsDir_->Path();
        const std::string command =
            std::string("bash '") + NORVALY_MAKE_ALARMS + "' '" + sounds_.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    static void TearDownTestSuite() {
        soundsDir_.reset();
    }

    void SetUp() override {
        // Calls queued for the main thread run from the Qt loop, as in the program.
        platform::SetWakeMainThread([] {
            QMetaObject::invokeMethod(
                qApp, [] { platform::CheckSynchronize(); }, Qt::QueuedConnection);
        });
    }
    void TearDown() override { platform::SetWakeMainThread({}); }
    // The window goes before the sound system it plays through.
    ~AlarmPlayer() override { form_.reset(); }

    static fs::path Sound(const char* name) { return sounds_ / name; }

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
    bool Idle() const { return form_->DXAudioOut1->RunState() == rsIdle; }

    static inline std::unique_ptr<TempDir> soundsDir_;
    static inline fs::path sounds_;
    platform::DrivenDeviceClock clock_;
    platform::VirtualSoundSystem system_{clock_};
};

// ---- Preview ------------------------------------------------------------------------------

struct PreviewCase {
    const char* Name;    // the file's name in the test directory
    const char* Source;  // the sound copied there; nullptr: no file
    const char* Plays;   // what the device must have played: "wav", "mp3", or nullptr for nothing
};

class AlarmPreview : public AlarmPlayer, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(AlarmPreview, PlaysByTheLowerCasedExtensionAndFlipsTheCaptionEitherWay) {
    const auto& c = GetParam();
    auto& form = AlarmForm("[sound]\nenablesound=1\n");
    const std::string path = c.Source ? Place(c.Source, c.Name) : (dir_ / c.Name).string();
    form.edtFilePath->setText(QString::fromLocal8Bit(path));  // shown, not saved

    // Whatever happens, nothing is reported.
    EXPECT_EQ(MessageOf([&] { form.btnPlay->click(); }), QString());
    EXPECT_EQ(form.PreviewCaption(), "&Stop");
    EXPECT_TRUE(form.btnPlay->font().bold());

    if (c.Plays) {
        // A second's sound without loop: the run ends by itself and the caption stays.
        ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() == 1 && Idle(); }));
        const auto ring = system_.Buffer(0);
        EXPECT_EQ(ring.Format.Channels, 2);
        EXPECT_EQ(ring.Format.SampleRate, 44100u);
        const Bytes expected = std::string(c.Plays) == "wav" ? WavData(Sound("alarm.wav"))
                                                             : ReadFile(Sound("alarm.mp3.ref.raw"));
        ASSERT_GT(expected.size(), 100000u);
        EXPECT_TRUE(Contains(ring.Played, expected)) << "played " << ring.Played.size() << " bytes";
        EXPECT_EQ(form.PreviewCaption(), "&Stop");
    } else {
        EXPECT_TRUE(Idle());
        EXPECT_EQ(system_.BufferCount(), 0u);
    }

    form.btnPlay->click();
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    EXPECT_FALSE(form.btnPlay->font().bold());
    EXPECT_TRUE(Idle());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AlarmPreview,
    ::testing::Values(
        PreviewCase{"alarm.wav", "alarm.wav", "wav"}, PreviewCase{"ALARM.WAV", "alarm.wav", "wav"},
        PreviewCase{"alarm.mp3", "alarm.mp3", "mp3"}, PreviewCase{"Alarm.Mp3", "alarm.mp3", "mp3"},
        PreviewCase{"two.dots.wav", "alarm.wav", "wav"}, PreviewCase{"missing.wav", nullptr, nullptr},
        PreviewCase{"alarm.ogg", "alarm.wav", nullptr}, PreviewCase{"alarm", "alarm.wav", nullptr},
        PreviewCase{"sounds.wav/alarm", "alarm.wav", nullptr},
        PreviewCase{"alarm.wav:1", "alarm.wav", nullptr}, PreviewCase{"alarm.wav\\1", "alarm.wav", nullptr},
        PreviewCase{"not-a-wave.wav", "alarm.mp3", nullptr}, PreviewCase{"not-an-mp3.mp3", "text", nullptr}));

TEST_F(AlarmPlayer, SecondClickStopsAPlayingPreviewAtOnce) {
    const std::string path = Place("alarm.wav", "alarm.wav");
    auto& form = AlarmForm("[sound]\nenablesound=1\nloop=1\nfilepath=" + path + "\n");
    form.btnPlay->click();
    ASSERT_TRUE(WaitFor([&] { return system_.PlayedBytes() > 3 * 176400; }));  // looped past the end
    EXPECT_TRUE(Playing());

    form.btnPlay->click();
    EXPECT_TRUE(Idle());  // stopped before the click returned
    EXPECT_TRUE(system_.Buffer(0).Released);
    const std::size_t played = system_.PlayedBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(system_.PlayedBytes(), played);
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
}

struct LoopCase {
    bool Saved;
    bool CheckBox;  // changed after loading, not saved
};

class AlarmPreviewLoop : public AlarmPlayer, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(AlarmPreviewLoop, FollowsTheSavedLoopSettingNotTheCheckBox) {
    const auto& c = GetParam();
    const std::string path = Place("alarm.wav", "alarm.wav");
    auto& form = AlarmForm(std::string("[sound]\nenablesound=1\nloop=") + (c.Saved ? "1" : "0") +
                           "\nfilepath=" + path + "\n");
    form.CheckBoxLoop->setChecked(c.CheckBox);
    form.btnPlay->click();
    const Bytes data = WavData(Sound("alarm.wav"));
    if (c.Saved) {
        ASSERT_TRUE(WaitFor([&] { return system_.PlayedBytes() > 4 * data.size(); }));
        EXPECT_TRUE(Playing());
        EXPECT_GE(Occurrences(system_.Buffer(0).Played, data), 3);
    } else {
        ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() == 1 && Idle(); }));
        EXPECT_EQ(Occurrences(system_.Buffer(0).Played, data), 1);
    }
    form.btnPlay->click();
    EXPECT_TRUE(Idle());
}

INSTANTIATE_TEST_SUITE_P(Settings, AlarmPreviewLoop,
                         ::testing::Values(LoopCase{true, false}, LoopCase{false, true}));

// ---- Volume -------------------------------------------------------------------------------

TEST_F(AlarmPlayer, TheTrackBarReachesTheRingWhilePlayingAndNothingWhileIdle) {
    const std::string path = Place("alarm.wav", "alarm.wav");
    auto& form = AlarmForm("[sound]\nenablesound=1\nloop=1\nvolumelevel=-1000\nfilepath=" + path + "\n");
    form.TrackBarVolume->setValue(-1200);  // nothing plays yet: no effect, no error
    form.btnPlay->click();
    ASSERT_EQ(system_.BufferCount(), 1u);
    ASSERT_FALSE(system_.Buffer(0).Volumes.empty());
    // Set once the run had begun, from the track bar's position, saved or not.
    EXPECT_EQ(system_.Buffer(0).Volumes.back(), -1200);

    form.TrackBarVolume->setValue(-500);
    EXPECT_EQ(system_.Buffer(0).Volumes.back(), -500);
    form.TrackBarVolume->setValue(0);
    EXPECT_EQ(system_.Buffer(0).Volumes.back(), 0);

    form.btnPlay->click();
    const auto volumes = system_.Buffer(0).Volumes;
    EXPECT_EQ(MessageOf([&] { form.TrackBarVolume->setValue(-700); }), QString());
    EXPECT_EQ(system_.Buffer(0).Volumes, volumes);
    EXPECT_EQ(system_.BufferCount(), 1u);
}

TEST_F(AlarmPlayer, TheAlarmIsHeardAtTheTrackBarsLevelFromItsFirstSample) {
    // PlayItem's own volume call comes only after its 100 ms wait; the level must already hold when the
    // ring starts. At the output's first wait the ring has started and nothing has been played yet.
    for (const std::int32_t volume : {-600, -2000}) {
        SCOPED_TRACE(volume);
        const std::string path = Place("alarm.wav", "v" + std::to_string(-volume) + "/alarm.wav");
        auto& form = AlarmForm("[sound]\nenablesound=1\nloop=0\nvolumelevel=" + std::to_string(volume) +
                               "\nfilepath=" + path + "\n");
        form.Timer->stop();
        std::mutex lock;
        std::optional<platform::VirtualBufferLog> atFirstWait;
        const std::size_t ring = system_.BufferCount();
        form.DXAudioOut1->SetSleepFunction([&](std::uint32_t ms) {
            {
                std::lock_guard l(lock);
                if (!atFirstWait)
                    atFirstWait = system_.Buffer(ring);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(ms * 1000 / 20));
            clock_.AdvanceMs(ms);
        });
        ASSERT_EQ(form.TrackBarVolume->value(), volume);
        form.btnPlay->click();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard l(lock);
            return atFirstWait.has_value();
        }));
        {
            std::lock_guard l(lock);
            EXPECT_EQ(atFirstWait->Plays, 1);
            EXPECT_TRUE(atFirstWait->Played.empty());
            ASSERT_FALSE(atFirstWait->Volumes.empty());
            EXPECT_EQ(atFirstWait->Volumes.front(), volume);
        }
        form.btnPlay->click();  // stop
        EXPECT_TRUE(Idle());
        const auto log = system_.Buffer(ring);
        EXPECT_EQ(log.Volumes, std::vector<std::int32_t>(log.Volumes.size(), volume));
        form_.reset();
    }
}

TEST_F(AlarmPlayer, AVolumeTheDeviceRefusesIsReportedAndTheProgramGoesOn) {
    const std::string path = Place("alarm.wav", "alarm.wav");
    auto& form = AlarmForm("[sound]\nenablesound=1\nloop=1\nfilepath=" + path + "\n");
    // No tick while the message is up: with the caption still at "&Preview" it would stop the sound.
    form.Timer->stop();
    system_.RefuseVolume(true);
    // Raised by the volume set after the start: the click handler ends there, the run goes on.
    EXPECT_EQ(MessageOf([&] { form.btnPlay->click(); }), QStringLiteral("Control not available"));
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    EXPECT_TRUE(Playing());
    EXPECT_EQ(MessageOf([&] { form.TrackBarVolume->setValue(-300); }),
              QStringLiteral("Control not available"));
    EXPECT_TRUE(Playing());
    system_.RefuseVolume(false);
    form.TrackBarVolume->setValue(-400);
    EXPECT_EQ(system_.Buffer(0).Volumes.back(), -400);
}

// ---- Closing the window -------------------------------------------------------------------

TEST_F(AlarmPlayer, ClosingDuringAPreviewStopsItAndResetsTheCaptionButNotTheFont) {
    const std::string path = Place("alarm.wav", "alarm.wav");
    auto& form = AlarmForm("[sound]\nenablesound=1\nloop=1\nfilepath=" + path + "\n");
    form.btnPlay->click();
    ASSERT_TRUE(WaitFor([&] { return system_.PlayedBytes() > 0; }));
    form.close();
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(system_.Buffer(0).Released);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    EXPECT_TRUE(form.btnPlay->font().bold());
    // The next click starts a preview again.
    form.btnPlay->click();
    EXPECT_EQ(system_.BufferCount(), 2u);
    EXPECT_EQ(form.PreviewCaption(), "&Stop");
}

TEST_F(AlarmPlayer, ClosingWhileIdleOnlyHides) {
    auto& form = AlarmForm("[sound]\nenablesound=1\n");
    form.close();
    EXPECT_TRUE(Idle());
    EXPECT_EQ(system_.BufferCount(), 0u);
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
}

// ---- The last minute ----------------------------------------------------------------------

TEST_F(AlarmPlayer, TheLastMinuteStartsTheAlarmRestartsItAndTheReturningUserStopsIt) {
    const std::string path = Place("alarm2s.wav", "alarm2s.wav");
    auto& form = AlarmForm("[General]\ntime=2\n[sound]\nenablesound=1\nfilepath=" + path + "\n", 4);

    idleMs_ = 59000;
    form.Tick();
    EXPECT_EQ(system_.BufferCount(), 0u) << "not yet the last minute";

    idleMs_ = 61000;
    form.Tick();
    // The tick does not wait for the worker to begin the run.
    ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() >= 1u; }));
    ASSERT_EQ(system_.BufferCount(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));
    form.Tick();  // a tick while it plays changes nothing
    EXPECT_EQ(system_.BufferCount(), 1u);

    // The two seconds end without loop; the next tick starts them again from the start.
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_TRUE(Contains(system_.Buffer(0).Played, WavData(Sound("alarm2s.wav"))));
    form.Tick();
    // The tick does not wait for the worker to begin the run.
    ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() >= 2u; }));
    ASSERT_EQ(system_.BufferCount(), 2u);
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));

    // The user is back: stopped on the next tick, before it returns.
    idleMs_ = 300;
    form.Tick();
    EXPECT_TRUE(Idle());
    EXPECT_TRUE(system_.Buffer(1).Released);
    EXPECT_EQ(form.Countdown(), nullptr);
    form.Tick();
    EXPECT_EQ(system_.BufferCount(), 2u);
    EXPECT_EQ(powerOffs_, 0);
}

// An MP3-in-WAV alarm is converted once for all the repeats of a last minute, and the decoded copy
// is let go when the user comes back, so it does not stay in memory for the rest of the day.
// Ticks of the last minute until the device has `buffers` rings, as the 100 ms timer would.
bool TickUntilBuffers(SettingsWindow& form, platform::VirtualSoundSystem& system, std::size_t buffers) {
    return WaitFor([&] {
        form.Tick();
        return system.BufferCount() >= buffers;
    });
}

TEST_F(AlarmPlayer, AnMp3InWavAlarmIsConvertedAsideOncePerLastMinute) {
    const std::string path = Place("alarm-mp3.wav", "alarm-mp3.wav");
    auto& form = AlarmForm("[General]\ntime=2\n[sound]\nenablesound=1\nfilepath=" + path + "\n", 4);
    const int before = form.WaveIn1->GetConversionCount();

    // The tick that starts the last minute does not wait for the conversion: a later one plays it.
    idleMs_ = 61000;
    form.Tick();
    EXPECT_EQ(form.WaveIn1->GetConversionCount(), before + 1);
    ASSERT_TRUE(TickUntilBuffers(form, system_, 1));
    EXPECT_FALSE(form.WaveIn1->ConversionPending());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    form.Tick();  // the repeat takes the kept conversion, at once
    // The tick does not wait for the worker to begin the run.
    ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() >= 2u; }));
    ASSERT_EQ(system_.BufferCount(), 2u);
    EXPECT_EQ(form.WaveIn1->GetConversionCount(), before + 1);

    idleMs_ = 300;  // back
    form.Tick();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));

    idleMs_ = 61000;  // the next last minute converts it afresh
    ASSERT_TRUE(TickUntilBuffers(form, system_, 3));
    EXPECT_EQ(form.WaveIn1->GetConversionCount(), before + 2);
    idleMs_ = 300;
    form.Tick();
    EXPECT_EQ(powerOffs_, 0);
}

TEST_F(AlarmPlayer, AConversionUnderWayWhenTheUserIsBackIsDroppedAndPlaysNothing) {
    const std::string path = Place("alarm-mp3.wav", "alarm-mp3.wav");
    auto& form = AlarmForm("[General]\ntime=2\n[sound]\nenablesound=1\nfilepath=" + path + "\n", 4);
    const int before = form.WaveIn1->GetConversionCount();

    idleMs_ = 61000;
    form.Tick();
    idleMs_ = 300;  // back before the conversion could end
    form.Tick();
    ASSERT_TRUE(WaitFor([&] { return !form.WaveIn1->ConversionPending(); }));
    for (int i = 0; i < 3; ++i) {
        form.Tick();
    }
    EXPECT_EQ(system_.BufferCount(), 0u);

    // Its result was not kept: the next last minute converts again and plays.
    idleMs_ = 61000;
    ASSERT_TRUE(TickUntilBuffers(form, system_, 1));
    EXPECT_EQ(form.WaveIn1->GetConversionCount(), before + 2);
    idleMs_ = 300;
    form.Tick();
    EXPECT_EQ(powerOffs_, 0);
}

TEST_F(AlarmPlayer, PreviewOfAnMp3InWavFilePlaysAtOnce) {
    const std::string path = Place("alarm-mp3.wav", "alarm-mp3.wav");
    auto& form = AlarmForm("[sound]\nenablesound=1\n");
    form.edtFilePath->setText(QString::fromLocal8Bit(path));
    form.btnPlay->click();
    EXPECT_EQ(system_.BufferCount(), 1u);
    EXPECT_FALSE(form.WaveIn1->ConversionPending());
    form.btnPlay->click();
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
}

TEST_F(AlarmPlayer, WhileTheCaptionReadsStopTheReturningUserStopsNothing) {
    const std::string path = Place("alarm2s.wav", "alarm2s.wav");
    auto& form = AlarmForm("[General]\ntime=2\n[sound]\nenablesound=1\nfilepath=" + path + "\n", 4);

    // A preview that ends by itself leaves the caption at "&Stop".
    form.btnPlay->click();
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));
    idleMs_ = 0;
    form.Tick();
    EXPECT_TRUE(Playing());
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    ASSERT_EQ(form.PreviewCaption(), "&Stop");

    // The alarm started by the last minute then keeps playing when the user comes back.
    idleMs_ = 61000;
    form.Tick();
    // The tick does not wait for the worker to begin the run.
    ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() >= 2u; }));
    ASSERT_EQ(system_.BufferCount(), 2u);
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));
    idleMs_ = 0;
    form.Tick();
    EXPECT_TRUE(Playing());

    // Once the caption is back at "&Preview", the returning user stops the alarm.
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    form.btnPlay->click();
    idleMs_ = 61000;
    form.Tick();
    // The tick does not wait for the worker to begin the run.
    ASSERT_TRUE(WaitFor([&] { return system_.BufferCount() >= 3u; }));
    ASSERT_EQ(system_.BufferCount(), 3u);
    ASSERT_TRUE(WaitFor([&] { return Playing(); }));
    idleMs_ = 0;
    form.Tick();
    EXPECT_TRUE(Idle());
}

TEST_F(AlarmPlayer, TheLastMinutePlaysNothingWithoutSoundOrWithoutAFile) {
    const std::string path = Place("alarm.wav", "alarm.wav");
    for (const std::string& config : {"[General]\ntime=2\n[sound]\nenablesound=0\nfilepath=" + path + "\n",
                                      std::string("[General]\ntime=2\n[sound]\nenablesound=1\n")}) {
        auto& form = AlarmForm(config);
        idleMs_ = 61000;
        form.Tick();
        EXPECT_EQ(system_.BufferCount(), 0u) << config;
    }
}

}  // namespace
}  // namespace norvaly::test
