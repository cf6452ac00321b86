// The idle tick's alarm in the last minute, with the alarm player inside the settings window.
#include "tests/app/AlarmPlayerFixture.h"

namespace norvaly::test {
namespace {

using AlarmPlayer = AlarmPlayerFixture;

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
    ASSERT_TRUE(SecondRunPlays());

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
    ASSERT_TRUE(SecondRunBegins());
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
    ASSERT_TRUE(SecondRunPlays());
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
