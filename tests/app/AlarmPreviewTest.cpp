// Preview, the volume track bar and closing the window, with the alarm player inside the settings
// window.
#include "tests/app/AlarmPlayerFixture.h"

namespace norvaly::test {
namespace {

using AlarmPlayer = AlarmPlayerFixture;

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

}  // namespace
}  // namespace norvaly::test
