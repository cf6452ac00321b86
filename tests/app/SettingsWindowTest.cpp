// The settings window's values: what a load shows, what OK writes, locks, and unreadable files.
#include "app/SettingsWindow.h"

#include <sys/stat.h>
#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/FileSystemName.h"
#include "app/CountdownWindow.h"
#include "platform/settings/IniFile.h"
#include "platform/settings/ProfileString.h"
#include "platform/x11/HotKey.h"
#include "platform/x11/NativeEvents.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/widgets/RzURLLabel.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {
namespace {

using SettingsWindow = SettingsWindowFixture;

TEST_F(SettingsWindow, WithoutConfigFileTheControlsShowTheDefaults) {
    auto& form = Form();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Norvaly "));
    EXPECT_EQ(form.cbTime->currentIndex(), 4);
    EXPECT_EQ(form.cbTime->currentText(), QStringLiteral("half an hour later"));
    EXPECT_TRUE(form.CheckBoxShowHint->isChecked());
    EXPECT_TRUE(form.CheckBoxShowIcon->isChecked());
    EXPECT_FALSE(form.CheckBoxEnableSound->isChecked());
    EXPECT_FALSE(form.CheckBoxLoop->isChecked());
    EXPECT_TRUE(form.edtFilePath->text().isEmpty());
    EXPECT_EQ(form.TrackBarVolume->value(), 0);

    const auto& s = form.CurrentSettings();
    EXPECT_EQ(s.PowerOffMinutes, 30);
    EXPECT_TRUE(form.ShowHint());
    EXPECT_TRUE(s.ShowTrayIcon);
    EXPECT_FALSE(s.SoundEnabled);
    EXPECT_FALSE(s.LoopSound);
    EXPECT_TRUE(s.SoundFile.empty());
    EXPECT_EQ(s.VolumeLevel, 0);

    // The rest of the first showing.
    EXPECT_TRUE(form.Tray().RzTrayIcon1->Enabled());
    EXPECT_TRUE(form.Timer->isActive());
    EXPECT_EQ(form.Timer->interval(), 100);
    EXPECT_EQ(form.PageControl1->currentIndex(), 0);
    EXPECT_EQ(form.HotKeyId(), -49037);
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));  // loading writes nothing
}

struct PeriodCase {
    const char* Value;
    int Index;  // -1: no selection
    std::int32_t Minutes;
};

class SettingsWindowPeriod : public SettingsWindowFixture, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(SettingsWindowPeriod, SelectsTheMatchingEntryAndWritesTheMinutesBack) {
    const auto& c = GetParam();
    WriteConfig(std::string("[General]\ntime=") + c.Value + "\n");
    auto& form = Form();
    EXPECT_EQ(form.cbTime->currentIndex(), c.Index);
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, c.Minutes);
    form.Ok->click();
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadInteger("General", "time", -99), c.Minutes);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, SettingsWindowPeriod,
    ::testing::Values(PeriodCase{"5", 0, 5}, PeriodCase{"10", 1, 10}, PeriodCase{"15", 2, 15},
                      PeriodCase{"20", 3, 20}, PeriodCase{"30", 4, 30}, PeriodCase{"60", 5, 60},
                      PeriodCase{"120", 6, 120}, PeriodCase{"180", 7, 180}, PeriodCase{"240", 8, 240},
                      PeriodCase{"300", 9, 300}, PeriodCase{"0", 10, 0}, PeriodCase{"0x1E", 4, 30},
                      PeriodCase{"7", -1, 7}, PeriodCase{"1", -1, 1}, PeriodCase{"soon", 4, 30}));

TEST_F(SettingsWindow, ChoosingAnEntryChangesThePeriodOnOk) {
    auto& form = Form();
    form.cbTime->setCurrentIndex(10);
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 30);  // not before OK
    form.Ok->click();
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 0);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(SettingsWindow, OkWritesTheKeysInOrderAndTheSoundKeysOnlyWithSound) {
    auto& form = Form();
    form.Ok->click();
    EXPECT_EQ(ReadConfig(), "[General]\ntime=30\nshowhint=1\nshowicon=1\n[sound]\nenablesound=0\n");

    std::filesystem::remove(ConfigPath());
    form.show();
    form.CheckBoxEnableSound->setChecked(true);
    form.CheckBoxLoop->setChecked(true);
    form.edtFilePath->setText(QStringLiteral("/music/alarm.wav"));
    form.TrackBarVolume->setValue(-700);
    form.CheckBoxShowHint->setChecked(false);
    form.Ok->click();
    EXPECT_EQ(ReadConfig(),
              "[General]\ntime=30\nshowhint=0\nshowicon=1\n[sound]\nenablesound=1\nloop=1\n"
              "filepath=/music/alarm.wav\nvolumelevel=-700\n");
    const auto& s = form.CurrentSettings();
    EXPECT_FALSE(form.ShowHint());
    EXPECT_TRUE(s.SoundEnabled);
    EXPECT_TRUE(s.LoopSound);
    EXPECT_EQ(s.SoundFile, "/music/alarm.wav");
    EXPECT_EQ(s.VolumeLevel, -700);
}

TEST_F(SettingsWindow, VolumeOutOfRangeIsClampedByTheTrackBar) {
    WriteConfig("[sound]\nenablesound=1\nvolumelevel=-5000\n");
    auto& form = Form();
    EXPECT_EQ(form.TrackBarVolume->value(), -2000);
    form.Ok->click();
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadInteger("sound", "volumelevel", 0), -2000);
}

TEST_F(SettingsWindow, SavingWithSoundDisabledKeepsTheSoundKeysAndEverythingElse) {
    const std::string sound = "loop=1\nfilepath=/old/alarm.mp3\nvolumelevel=-1500\n";
    WriteConfig("; my settings\n[General]\ntime=60\ncolour=blue\n[sound]\nenablesound=0\n" + sound +
                "[Extra]\nkept=yes\n");
    auto& form = Form();
    form.TrackBarVolume->setValue(-100);  // the track bar stays usable, but is not saved
    form.cbTime->setCurrentIndex(0);
    form.Ok->click();
    EXPECT_EQ(ReadConfig(),
              "; my settings\n[General]\ntime=5\ncolour=blue\nshowhint=1\nshowicon=1\n[sound]\n"
              "enablesound=0\n" +
                  sound + "[Extra]\nkept=yes\n");
    EXPECT_EQ(form.CurrentSettings().VolumeLevel, -1500);
    EXPECT_EQ(form.CurrentSettings().SoundFile, "/old/alarm.mp3");
}

TEST_F(SettingsWindow, EnableSoundSwitchesTheSoundControls) {
    auto& form = Form();
    const std::vector<QWidget*> controlled = {form.edtFilePath, form.CheckBoxLoop,   form.btnBrowse,
                                              form.btnPlay,     form.LabelSoundFile, form.LabelSetVolume};
    for (auto* w : controlled) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(form.TrackBarVolume->isEnabled());  // starts enabled although the sound is off

    form.CheckBoxEnableSound->setChecked(true);
    for (auto* w : controlled) {
        if (w != form.LabelSoundFile) {
            EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        }
    }
    EXPECT_TRUE(form.TrackBarVolume->isEnabled());
    EXPECT_FALSE(form.LabelSoundFile->isEnabled());  // no saved file yet

    form.CheckBoxEnableSound->setChecked(false);
    for (auto* w : controlled) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_FALSE(form.TrackBarVolume->isEnabled());
}

TEST_F(SettingsWindow, StoredPathWithSoundOffShowsOnlyTheFileLabelEnabled) {
    WriteConfig("[sound]\nenablesound=0\nfilepath=/a.wav\n");
    auto& form = Form();
    EXPECT_TRUE(form.LabelSoundFile->isEnabled());
    EXPECT_FALSE(form.edtFilePath->isEnabled());
    EXPECT_EQ(form.edtFilePath->text(), QStringLiteral("/a.wav"));
    EXPECT_FALSE(form.btnPlay->isEnabled());
}

TEST_F(SettingsWindow, SavedSoundSettingsEnableTheControlsOnLoad) {
    WriteConfig("[sound]\nenablesound=1\nloop=1\nfilepath=/a.wav\nvolumelevel=-300\n");
    auto& form = Form();
    EXPECT_TRUE(form.btnPlay->isEnabled());
    EXPECT_TRUE(form.CheckBoxLoop->isChecked());
    EXPECT_TRUE(form.LabelSoundFile->isEnabled());
    EXPECT_EQ(form.TrackBarVolume->value(), -300);
    EXPECT_TRUE(form.CurrentSettings().LoopSound);
}

// Root may write into read-only directories; a directory where the temporary file goes makes
// the write fail for anyone. A save is all or nothing: the file and the watch keep the old values.
TEST_F(SettingsWindow, FailedSaveIsReportedAndChangesNothing) {
    const std::string old = "[General]\ntime=60\nshowicon=1\n[sound]\nenablesound=0\nvolumelevel=-100\n";
    WriteConfig(old);
    auto& form = Form();
    form.cbTime->setCurrentIndex(0);
    form.CheckBoxShowIcon->setChecked(false);
    form.CheckBoxEnableSound->setChecked(true);
    form.TrackBarVolume->setValue(-700);
    const std::string temp = platform::ProfileTempFileName(ConfigPath());
    std::filesystem::create_directory(temp);
    const QString message = ErrorMessageOf([&] { form.Ok->click(); });
    EXPECT_EQ(message.toStdString(), "Unable to write to " + ConfigPath());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(ReadConfig(), old);
    const Settings& kept = form.CurrentSettings();
    EXPECT_EQ(kept.PowerOffMinutes, 60);
    EXPECT_TRUE(kept.ShowTrayIcon);
    EXPECT_FALSE(kept.SoundEnabled);
    EXPECT_EQ(kept.VolumeLevel, -100);

    std::filesystem::remove(temp);
    EXPECT_EQ(ErrorMessageOf([&] { form.Ok->click(); }), QString());
    EXPECT_EQ(ReadConfig(),
              "[General]\ntime=5\nshowicon=0\nshowhint=1\n[sound]\nenablesound=1\nvolumelevel=-700\n"
              "loop=0\nfilepath=\n");
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 5);
    EXPECT_EQ(form.CurrentSettings().VolumeLevel, -700);
}

// What the administrator locks shows disabled, with a line on its page, and OK cannot change it.
TEST_F(SettingsWindow, LockedSettingsAreDisabledAndExplained) {
    WriteAdministratorsConfig(
        "[General]\ntime=60\n[sound]\nenablesound=1\n[lock]\ntime=1\nvolumelevel=1\nshowicon=1\n");
    WriteConfig("[General]\ntime=5\n[sound]\nvolumelevel=-100\n");
    auto& form = Form();
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 60);
    EXPECT_EQ(form.cbTime->currentIndex(), 5);  // "one hour later"
    EXPECT_FALSE(form.cbTime->isEnabled());
    EXPECT_TRUE(form.CheckBoxShowHint->isEnabled());
    EXPECT_FALSE(form.CheckBoxShowIcon->isEnabled());
    EXPECT_FALSE(form.Tray().Hide1->isEnabled()) << "the tray menu's Hide would switch the icon off";
    EXPECT_TRUE(form.LabelLockedGeneral->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.LabelLockedGeneral->text().toStdString(),
              "Your administrator has set the settings shown unavailable here.");
    EXPECT_TRUE(form.LabelLockedSound->isVisibleTo(form.TabSheet2));
    EXPECT_EQ(form.TrackBarVolume->value(), 0);
    EXPECT_FALSE(form.TrackBarVolume->isEnabled());
    EXPECT_TRUE(form.CheckBoxLoop->isEnabled()) << "the sound is on and the loop is not locked";
    // Switching the sound off and on again does not free it.
    form.CheckBoxEnableSound->setChecked(false);
    form.CheckBoxEnableSound->setChecked(true);
    EXPECT_FALSE(form.TrackBarVolume->isEnabled());

    form.cbTime->setCurrentIndex(0);  // as a program driving the window could
    form.TrackBarVolume->setValue(-900);
    EXPECT_EQ(ErrorMessageOf([&] { form.Ok->click(); }), QString());
    const std::string saved = ReadConfig();
    EXPECT_NE(saved.find("time=5\n"), std::string::npos) << "the user's line is left as it was\n" << saved;
    EXPECT_NE(saved.find("volumelevel=-100\n"), std::string::npos) << saved;
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 60) << "the administrator's, whatever the window held";
    EXPECT_EQ(form.CurrentSettings().VolumeLevel, 0);
}

// An administrator's file that cannot be read is never skipped: it might lock "Never".
TEST_F(SettingsWindow, UnreadableAdministratorsFileIsReportedAndLeavesTheWatchOff) {
    WriteAdministratorsConfig("");
    const std::string admin = (dir_ / "xdg/norvaly/config.ini").string();
    std::filesystem::remove(admin);
    ASSERT_EQ(::mkfifo(admin.c_str(), 0600), 0);
    WriteConfig("[General]\ntime=5\n");
    norvaly::SettingsWindow* form = nullptr;
    EXPECT_EQ(ErrorMessageOf([&] { form = &Form(); }).toStdString(), "Unable to read " + admin);
    EXPECT_FALSE(form->Timer->isActive());
}

TEST_F(SettingsWindow, WithoutLocksNoLineIsShown) {
    WriteAdministratorsConfig("[General]\ntime=60\n");
    auto& form = Form();
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 60);
    EXPECT_TRUE(form.cbTime->isEnabled());
    EXPECT_FALSE(form.LabelLockedGeneral->isVisibleTo(form.TabSheet1));
    EXPECT_FALSE(form.LabelLockedSound->isVisibleTo(form.TabSheet2));
}

// A config.ini that exists but cannot be read is reported and leaves the idle watch off: it might
// say "Never", and the 30-minute default would power off a machine its user meant to keep on.
struct UnreadableCase {
    const char* Name;
    void (*Make)(const std::string& file);
};

class SettingsWindowUnreadable : public SettingsWindowFixture, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(SettingsWindowUnreadable, ReportsItAndLeavesTheWatchOffUntilASaveSucceeds) {
    GetParam().Make(ConfigPath());
    norvaly::SettingsWindow* form = nullptr;
    EXPECT_EQ(ErrorMessageOf([&] { form = &Form(); }).toStdString(), "Unable to read " + ConfigPath());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_TRUE(form->Tray().RzTrayIcon1->Enabled());  // the defaults' icon: the window stays reachable

    // The file is left alone, so OK fails as any failed write does and the watch stays off.
    EXPECT_EQ(ErrorMessageOf([&] { form->Ok->click(); }).toStdString(),
              "Unable to write to " + ConfigPath());
    EXPECT_FALSE(form->Timer->isActive());
    EXPECT_TRUE(form->isVisible());

    // Once the user has removed it, OK writes what the window shows and the watch begins.
    std::filesystem::remove(ConfigPath());
    form->cbTime->setCurrentIndex(10);  // "Never"
    EXPECT_EQ(ErrorMessageOf([&] { form->Ok->click(); }), QString());
    EXPECT_TRUE(form->Timer->isActive());
    EXPECT_EQ(form->Timer->interval(), 100);
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadInteger("General", "time", -1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, SettingsWindowUnreadable,
    ::testing::Values(
        UnreadableCase{"Fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        UnreadableCase{"LinkToDevZero",
                       [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); }},
        UnreadableCase{"TooLarge",
                       [](const std::string& f) {
                           std::ofstream(f, std::ios::binary)
                               << "[General]\ntime=0\n"
                               << std::string(platform::kMaxProfileFileBytes, '\n');
                       }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SettingsWindow, QuotedAndMarkedFileMeansWhatItSays) {
    WriteConfig("\xEF\xBB\xBF[General]\r\ntime=\"0\"\r\n[sound]\r\nfilepath='/x y.mp3'\r\n");
    auto& form = Form();
    EXPECT_EQ(form.cbTime->currentIndex(), 10);
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 0);
    EXPECT_EQ(form.CurrentSettings().SoundFile, "/x y.mp3");
    EXPECT_TRUE(form.Timer->isActive());
    form.Ok->click();
    EXPECT_EQ(ReadConfig(),
              "\xEF\xBB\xBF[General]\r\ntime=0\r\nshowhint=1\r\nshowicon=1\r\n[sound]\r\n"
              "filepath='/x y.mp3'\r\nenablesound=0\r\n");
}

}  // namespace
}  // namespace norvaly::test
