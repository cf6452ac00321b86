// The settings window as a window: its button row, closing and hiding, the tray icon and menu,
// the hot key and the hand-over, Help and the links, and the tick's countdown window.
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
