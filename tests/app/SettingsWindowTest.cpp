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

// Runs `answer` on the file dialog of the next Browse click while it is open, then returns
// where that dialog started.
template <class Answer>
QString Browse(norvaly::SettingsWindow& form, Answer answer) {
    QString started;
    QTimer::singleShot(0, &form, [&form, &started, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog";
            return;
        }
        EXPECT_EQ(dialog->objectName(), QStringLiteral("OpenDialog1"));
        EXPECT_EQ(dialog->parentWidget(), &form);
        started = dialog->directory().absolutePath();
        answer(*dialog);
    });
    form.btnBrowse->click();
    return started;
}

TEST_F(SettingsWindow, BrowsePutsTheChosenFileInTheBoxButSavesOnlyOnOk) {
    WriteConfig("[sound]\nenablesound=1\n");
    const std::string chosen = (dir_ / "alarm one.mp3").string();
    std::ofstream(chosen) << "x";
    auto& form = Form();
    EXPECT_EQ(form.findChild<QFileDialog*>(), nullptr) << "made by the click, not at start";
    Browse(form, [&chosen](QFileDialog& dialog) {
        ASSERT_EQ(dialog.nameFilters().size(), 2);
        EXPECT_EQ(dialog.selectedNameFilter(), dialog.nameFilters().front());
        EXPECT_TRUE(dialog.nameFilters().front().endsWith(QStringLiteral("(*.mp3)")));
        EXPECT_TRUE(dialog.nameFilters().back().endsWith(QStringLiteral("(*.wav)")));
        EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
        dialog.selectFile(QString::fromStdString(chosen));
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    EXPECT_EQ(form.findChild<QFileDialog*>(), nullptr) << "gone after use";
    EXPECT_EQ(form.edtFilePath->text().toStdString(), chosen);
    EXPECT_TRUE(form.LabelSoundFile->isEnabled());
    EXPECT_TRUE(form.CurrentSettings().SoundFile.empty());
    form.Ok->click();
    EXPECT_EQ(form.CurrentSettings().SoundFile, chosen);
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadString("sound", "filepath", ""), chosen);

    // Cancelled: nothing changes.
    form.ShowMainWindowClick();
    Browse(form, [](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(form.edtFilePath->text().toStdString(), chosen);
}

TEST_F(SettingsWindow, BrowseStartsInTheFolderOfThePathShownElseAtHome) {
    const std::filesystem::path music = dir_ / "music";
    std::filesystem::create_directory(music);
    const std::string home = QDir::homePath().toStdString();
    struct Case {
        std::string shown;
        std::string startsIn;
    };
    const Case cases[] = {
        {"", home},
        {(music / "alarm.wav").string(), music.string()},
        {(music / "not there.wav").string(), music.string()},  // only the folder has to exist
        {(dir_ / "gone" / "alarm.wav").string(), home},
        {"alarm.wav", home},
    };
    WriteConfig("[sound]\nenablesound=1\n");
    auto& form = Form();
    for (const Case& c : cases) {
        form.edtFilePath->setText(QString::fromStdString(c.shown));
        EXPECT_EQ(Browse(form, [](QFileDialog& dialog) { dialog.reject(); }).toStdString(), c.startsIn)
            << c.shown;
    }
}

// A name that is not valid UTF-8 is shown with a replacement character; the bytes must still
// reach Preview and config.ini unchanged, from the file and from Browse.
TEST_F(SettingsWindow, SoundFileBytesSurviveTheBox) {
    const std::string latin1 = (dir_ / "caf\xe9 alarm.wav").string();
    std::ofstream(latin1) << "x";
    WriteConfig("[sound]\nenablesound=1\nfilepath=" + latin1 + "\nvolumelevel=-300\n");
    auto& form = Form();
    EXPECT_TRUE(form.edtFilePath->text().contains(QChar::ReplacementCharacter));
    form.Ok->click();
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadString("sound", "filepath", ""), latin1);
    EXPECT_EQ(form.CurrentSettings().SoundFile, latin1);

    // Chosen with Browse.
    WriteConfig("[sound]\nenablesound=1\n");
    form_.reset();
    auto& again = Form();
    Browse(again, [&](QFileDialog& dialog) {
        dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(latin1)));
        QMetaObject::invokeMethod(&dialog, "accept");
    });
    again.Ok->click();
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadString("sound", "filepath", ""), latin1);

    // A path changed in the box is taken from the text.
    again.edtFilePath->setText(QStringLiteral("/music/\u00e9t\u00e9.mp3"));
    again.Ok->click();
    EXPECT_EQ(platform::TIniFile(ConfigPath()).ReadString("sound", "filepath", ""),
              "/music/\xc3\xa9t\xc3\xa9.mp3");
}

TEST(FileSystemNameOf, FindsTheBytesBehindWhatQtShows) {
    std::string pattern = (std::filesystem::temp_directory_path() / "norvaly-names-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path dir = pattern;
    const std::string folder = (dir / "d\xfcr").string();  // a folder that is not UTF-8 either
    std::filesystem::create_directory(folder);
    const std::string file = folder + "/caf\xe9.wav";
    std::ofstream(file) << "x";
    std::ofstream(folder + "/twin\xe0.wav") << "x";
    std::ofstream(folder + "/twin\xe1.wav") << "x";
    const auto shown = [](const std::string& bytes) {
        return QFile::decodeName(QByteArray::fromStdString(bytes));
    };
    EXPECT_EQ(FileSystemName(shown(file)), file);
    EXPECT_EQ(FileSystemName(shown((dir / "plain.wav").string())), (dir / "plain.wav").string());
    // Two names shown alike, or none: nothing better than the text's own bytes.
    EXPECT_EQ(FileSystemName(shown(folder + "/twin\xe0.wav")),
              QFile::encodeName(shown(folder + "/twin\xe0.wav")).toStdString());
    EXPECT_EQ(FileSystemName(shown(folder + "/gone\xe9.wav")),
              QFile::encodeName(shown(folder + "/gone\xe9.wav")).toStdString());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST_F(SettingsWindow, OkCancelAndHelpShareOneRowAndTheWindowHasAFixedSize) {
    auto& form = Form();
    EXPECT_EQ(form.Ok->y(), form.Cancel->y());
    EXPECT_EQ(form.Cancel->y(), form.Help->y());
    EXPECT_LT(form.Ok->x() + form.Ok->width(), form.Cancel->x());
    EXPECT_LT(form.Cancel->x() + form.Cancel->width(), form.Help->x());
    EXPECT_EQ(form.minimumSize(), form.size());
    EXPECT_EQ(form.maximumSize(), form.size());
}

TEST_F(SettingsWindow, PreviewButtonCaptionIsThePreviewState) {
    WriteConfig("[sound]\nenablesound=1\n");
    auto& form = Form();
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    form.btnPlay->click();
    EXPECT_EQ(form.PreviewCaption(), "&Stop");
    EXPECT_TRUE(form.btnPlay->font().bold());
    form.btnPlay->click();
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    EXPECT_FALSE(form.btnPlay->font().bold());
}

TEST_F(SettingsWindow, ClosingHidesResetsThePreviewAndKeepsTheFont) {
    WriteConfig("[sound]\nenablesound=1\n");
    auto& form = Form();
    form.btnPlay->click();
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PreviewCaption(), "&Preview");
    EXPECT_TRUE(form.btnPlay->font().bold());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
}

TEST_F(SettingsWindow, HiddenItHoldsNoPixelsAndShownAgainItHasThemAll) {
    auto& form = Form();
    ASSERT_NE(form.backingStore(), nullptr);
    form.close();
    EXPECT_EQ(form.backingStore()->size(), QSize(1, 1));
    form.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.backingStore()->size() == form.size(); }, 5000));
}

TEST_F(SettingsWindow, OkAndCancelLeaveAPreviewRunning) {
    WriteConfig("[sound]\nenablesound=1\n");
    auto& form = Form();
    form.btnPlay->click();
    form.Cancel->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PreviewCaption(), "&Stop");
    form.ShowMainWindowClick();
    form.Ok->click();
    EXPECT_EQ(form.PreviewCaption(), "&Stop");
}

TEST_F(SettingsWindow, CancelHidesAndKeepsTheUnsavedControls) {
    auto& form = Form();
    form.cbTime->setCurrentIndex(1);
    form.Cancel->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(std::filesystem::exists(ConfigPath()));
    form.ShowMainWindowClick();
    EXPECT_EQ(form.cbTime->currentIndex(), 1);
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 30);
}

TEST_F(SettingsWindow, FirstShowingOnlyLoadsTheSettings) {
    WriteConfig("[General]\ntime=60\n");
    auto& form = Form();
    WriteConfig("[General]\ntime=5\n");
    form.hide();
    form.ShowMainWindowClick();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 60);
    form.hide();
    form.show();
    EXPECT_EQ(form.CurrentSettings().PowerOffMinutes, 60);
}

TEST_F(SettingsWindow, HideFromTheTrayMenuUnchecksTheBoxWithoutSaving) {
    WriteConfig("[General]\nshowicon=1\n");
    auto& form = Form();
    form.Cancel->click();
    form.Tray().Hide1->trigger();
    EXPECT_FALSE(form.Tray().RzTrayIcon1->Enabled());
    EXPECT_FALSE(form.CheckBoxShowIcon->isChecked());
    EXPECT_TRUE(form.CurrentSettings().ShowTrayIcon);
    EXPECT_EQ(ReadConfig(), "[General]\nshowicon=1\n");
    // Alt+S then shows the window with the box unchecked.
    platform::TMessage hotKey{platform::WM_HOTKEY, 0, platform::MOD_ALT | (0x53 << 16), 0};
    form.wmhotkeyhandle(hotKey);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.CheckBoxShowIcon->isChecked());
}

TEST_F(SettingsWindow, ShowIconBoxShowsAndHidesTheIcon) {
    WriteConfig("[General]\nshowicon=0\n");
    auto& form = Form();
    EXPECT_FALSE(form.Tray().RzTrayIcon1->Enabled());
    form.CheckBoxShowIcon->setChecked(true);
    EXPECT_TRUE(form.Tray().RzTrayIcon1->Enabled());
    form.CheckBoxShowIcon->setChecked(false);
    EXPECT_FALSE(form.Tray().RzTrayIcon1->Enabled());
}

TEST_F(SettingsWindow, TrayIconAndMenu) {
    auto& form = Form();
    EXPECT_EQ(form.Tray().RzTrayIcon1->Hint(), QStringLiteral("Norvaly"));
    EXPECT_EQ(form.Tray().RzTrayIcon1->PopupMenu(), form.Tray().PopupMenu1);
    EXPECT_EQ(form.Tray().RzTrayIcon1->RestoreOn(), platform::TrayIconRestore::ticNone);
    EXPECT_FALSE(form.Tray().RzTrayIcon1->Icon().isNull());
    QStringList captions;
    for (const QAction* a : form.Tray().PopupMenu1->actions()) {
        captions << a->text();
    }
    EXPECT_EQ(captions, (QStringList{"Show Main Window", "Help", "Hide", "Exit"}));

    form.Cancel->click();
    form.Tray().RzTrayIcon1->Activate(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(form.isVisible());
    form.Cancel->click();
    form.Tray().ShowMainWindow->trigger();
    EXPECT_TRUE(form.isVisible());
    form.Tray().Help1->trigger();
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], (dir_ / "Help.htm").string());
}

TEST_F(SettingsWindow, ExitEndsTheMessageLoop) {
    auto& form = Form();
    QTimer::singleShot(0, &form, [&form] { form.Tray().Exit1->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST_F(SettingsWindow, HotKeyMessageShowsTheWindowOnlyForAltS) {
    auto& form = Form();
    form.Cancel->click();
    platform::TMessage other{platform::WM_HOTKEY, 0, platform::MOD_CONTROL | (0x53 << 16), 0};
    form.wmhotkeyhandle(other);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(other.Result, 0);
    platform::TMessage altS{platform::WM_HOTKEY, 12345, platform::MOD_ALT | (0x53 << 16), 0};
    form.wmhotkeyhandle(altS);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(altS.Result, 1);
}

TEST_F(SettingsWindow, HandOverMessageShowsTheHiddenWindow) {
    auto& form = Form();
    form.Cancel->click();
    platform::TMessage wake{platform::WM_APP, 0, 0, 0};
    form.WMApp(wake);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(SettingsWindow, HelpAndLinksOpenTheirTargets) {
    auto& form = Form();
    form.Help->click();
    form.RzURLLabel1Click();
    form.RzURLLabel2Click();
    ASSERT_EQ(opened_.size(), 3u);
    EXPECT_EQ(opened_[0], (dir_ / "Help.htm").string());
    EXPECT_EQ(opened_[1], "https://norvaly.example.org");
    EXPECT_EQ(opened_[2], "Mailto: support@norvaly.example.org");
    EXPECT_EQ(form.RzURLLabel1->text(), QStringLiteral("WebSite:  https://norvaly.example.org"));
    EXPECT_EQ(form.RzURLLabel2->text(), QStringLiteral("Support Email:  support@norvaly.example.org"));
}

TEST_F(SettingsWindow, ExecutableDirectoryEndsAtEitherSeparator) {
    AppServices services;
    services.ExePath = "C:\\Programs\\Norvaly\\norvaly.exe";
    EXPECT_EQ(norvaly::SettingsWindow(services).ConfigFileName(), "C:\\Programs\\Norvaly\\config.ini");
    services.ExePath = "/opt/norvaly/bin/norvaly";
    EXPECT_EQ(norvaly::SettingsWindow(services).ConfigFileName(), "/opt/norvaly/bin/config.ini");
    services.ExePath = "/opt/mixed\\dir/norvaly";
    EXPECT_EQ(norvaly::SettingsWindow(services).ExeDirectory(), "/opt/mixed\\dir/");
}

TEST_F(SettingsWindow, SaysSoWhenIdleTimeCannotBeMeasured) {
    EXPECT_FALSE(Form(true, true).LabelIdleUnavailable->isVisibleTo(form_->TabSheet1));
    auto& form = Form(true, false);
    EXPECT_TRUE(form.LabelIdleUnavailable->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.LabelIdleUnavailable->text(),
              QStringLiteral("Idle time cannot be measured on this desktop, so Norvaly will not power off."));
}

TEST_F(SettingsWindow, TheTickCreatesAndDestroysTheCountdownWindow) {
    WriteConfig("[General]\ntime=2\n");
    auto& form = Form();
    idleMs_ = 60000;
    form.Tick();
    EXPECT_FALSE(form.HasCountdownWindow());
    idleMs_ = 60001;
    form.Tick();
    ASSERT_TRUE(form.HasCountdownWindow());
    CountdownWindow* first = form.Countdown();
    EXPECT_TRUE(first->isVisible());
    form.Tick();
    EXPECT_EQ(form.Countdown(), first);  // one window per last minute
    idleMs_ = 120001;
    form.Tick();
    EXPECT_EQ(powerOffs_, 0) << "not before a whole minute of warning";
    for (int second = 0; second < 59; ++second) {
        clock_ += 1000;
        form.Tick();
    }
    EXPECT_EQ(powerOffs_, 1);
    idleMs_ = 10;
    form.Tick();
    EXPECT_FALSE(form.HasCountdownWindow());
    EXPECT_EQ(powerOffs_, 1);

    // Without the countdown flag no window comes.
    form.SetShowHint(false);
    idleMs_ = 70000;
    form.Tick();
    EXPECT_FALSE(form.HasCountdownWindow());
}

// The period list reads as the periods the file stores by index; "twenty" was once misspelt.
TEST_F(SettingsWindow, PeriodListNamesEachPeriod) {
    auto& form = Form(false);
    ASSERT_EQ(form.cbTime->count(), 11);
    EXPECT_EQ(form.cbTime->itemText(3), QStringLiteral("twenty minutes later"));
    EXPECT_EQ(form.cbTime->itemText(10), QStringLiteral("Never"));
}

}  // namespace
}  // namespace norvaly::test
