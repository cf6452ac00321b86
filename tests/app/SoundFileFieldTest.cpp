// The Sound page's file box: Browse, where its dialog starts, and names that are not UTF-8.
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
#include "tests/support/TempDir.h"

namespace norvaly::test {
namespace {

using SettingsWindow = SettingsWindowFixture;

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
    const TempDir temp("norvaly-names-");
    const std::filesystem::path& dir = temp.Path();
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
}

}  // namespace
}  // namespace norvaly::test
