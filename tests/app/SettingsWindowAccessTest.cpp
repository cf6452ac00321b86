// The settings window for the keyboard, for screen readers and on screens smaller than its layout:
// Enter and Escape, the Tab order, the links, the controls' names, and the window cut to the screen
// with its pages scrolling.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/widgets/RzURLLabel.h"
#include "platform/widgets/ScreenFit.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {
namespace {

// One of the window's controls.
using Control = QWidget* (*)(SettingsWindow&);

void SaveShot(QWidget& widget, const std::string& name) {
    const QString dir = QStringLiteral(NORVALY_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().save(dir + QStringLiteral("/") + QString::fromStdString(name) +
                                   QStringLiteral(".png")));
}

class SettingsAccess : public SettingsWindowFixture {
  protected:
    // The window shown, active, on `page`, with the keyboard on `control`.
    SettingsWindow& Focused(int page, Control control) {
        auto& form = Form();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
        form.PageControl1->setCurrentIndex(page);
        QWidget* target = control(form);
        target->setFocus(Qt::TabFocusReason);
        QWidget* focused = target->focusProxy() ? target->focusProxy() : target;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }, 5000));
        return form;
    }
    static void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    bool Saved() const { return std::filesystem::exists(ConfigPath()); }
};

// What Enter does with the keyboard on each kind of control.
struct EnterCase {
    const char* name;
    int page;
    Control focus;
    bool saved;          // OK was pressed
    bool hidden;         // OK or Cancel was pressed
    const char* opened;  // what was opened, if anything
};

class EnterKey : public SettingsAccess, public ::testing::WithParamInterface<EnterCase> {};

TEST_P(EnterKey, PressesTheFocusedButtonElseOk) {
    const EnterCase& c = GetParam();
    WriteConfig("[General]\nshowhint=1\n");
    auto& form = Focused(c.page, c.focus);
    const bool hintBefore = form.CheckBoxShowHint->isChecked();
    Key(Qt::Key_Return);
    EXPECT_EQ(Saved() && ReadConfig() != "[General]\nshowhint=1\n", c.saved);
    EXPECT_EQ(!form.isVisible(), c.hidden);
    EXPECT_EQ(form.CheckBoxShowHint->isChecked(), hintBefore) << "Enter toggles no check box";
    if (c.opened != nullptr) {
        ASSERT_EQ(opened_.size(), 1u);
        EXPECT_NE(opened_[0].find(c.opened), std::string::npos) << opened_[0];
    } else {
        EXPECT_TRUE(opened_.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, EnterKey,
    ::testing::Values(
        EnterCase{"Ok", 0, [](SettingsWindow& f) -> QWidget* { return f.Ok; }, true, true, nullptr},
        EnterCase{"Cancel", 0, [](SettingsWindow& f) -> QWidget* { return f.Cancel; }, false, true, nullptr},
        EnterCase{"Help", 0, [](SettingsWindow& f) -> QWidget* { return f.Help; }, false, false, "Help.htm"},
        EnterCase{"PeriodList", 0, [](SettingsWindow& f) -> QWidget* { return f.cbTime; }, true, true, nullptr},
        EnterCase{"CheckBox", 0, [](SettingsWindow& f) -> QWidget* { return f.CheckBoxShowHint; }, true, true,
                  nullptr},
        EnterCase{"TabList", 0, [](SettingsWindow& f) -> QWidget* { return f.PageControl1; }, true, true, nullptr},
        EnterCase{"WebSiteLink", 2, [](SettingsWindow& f) -> QWidget* { return f.RzURLLabel1; }, false, false,
                  "https://"},
        EnterCase{"MailLink", 2, [](SettingsWindow& f) -> QWidget* { return f.RzURLLabel2; }, false, false,
                  "Mailto: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsAccess, OkIsTheDefaultAndEscapeDoesWhatCancelDoes) {
    auto& form = Focused(0, [](SettingsWindow& f) -> QWidget* { return f.cbTime; });
    EXPECT_TRUE(form.Ok->isDefault());
    form.cbTime->setCurrentIndex(1);
    Key(Qt::Key_Escape);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Saved()) << "nothing saved";
    form.ShowMainWindowClick();
    EXPECT_EQ(form.cbTime->currentIndex(), 1) << "the controls keep what the user changed, as with Cancel";
    // The keypad's Enter is Enter too; with Ctrl or Alt it is not.
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.CheckBoxShowHint->setFocus();
    Key(Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(form.isVisible());
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(Saved());
}

TEST_F(SettingsAccess, TabFollowsEachPageThenOkCancelAndHelp) {
    WriteConfig("[sound]\nenablesound=1\n");
    auto& form = Focused(0, [](SettingsWindow& f) -> QWidget* { return f.PageControl1; });
    const auto cycle = [&] {
        std::vector<std::string> names;
        QWidget* start = QApplication::focusWidget();
        for (int i = 0; i < 20; ++i) {
            Key(Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == start) {
                break;
            }
            names.push_back(now->objectName().toStdString());
        }
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(cycle(),
              (Names{"cbTime", "CheckBoxShowHint", "CheckBoxShowIcon", "Button2", "Button3", "Button4"}));
    form.PageControl1->setCurrentIndex(1);
    EXPECT_EQ(cycle(), (Names{"CheckBoxEnableSound", "edtFilePath", "CheckBoxLoop", "btnBrowse", "btnPlay",
                              "TrackBarVolume", "Button2", "Button3", "Button4"}));
    form.PageControl1->setCurrentIndex(2);
    EXPECT_EQ(cycle(), (Names{"RzURLLabel1", "RzURLLabel2", "Button2", "Button3", "Button4"}));
    // Disabled controls are passed over.
    form.PageControl1->setCurrentIndex(1);
    form.CheckBoxEnableSound->setChecked(false);
    EXPECT_EQ(cycle(), (Names{"CheckBoxEnableSound", "Button2", "Button3", "Button4"}));
    // A link with the keyboard shows it.
    form.PageControl1->setCurrentIndex(2);
    form.RzURLLabel1->setFocus(Qt::TabFocusReason);
    SaveShot(form, "settings-about-link-focused");
}

QString AccessibleName(QObject* object) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString();
}

TEST_F(SettingsAccess, ScreenReadersHearTheNamesOfTheBoxesTheLinksAndThePageShown) {
    auto& form = Form();
    // The labels in front of them are their buddies: the name of the box, the path box and the slider.
    EXPECT_EQ(form.Label2->buddy(), form.cbTime);
    EXPECT_EQ(form.LabelSoundFile->buddy(), form.edtFilePath);
    EXPECT_EQ(form.LabelSetVolume->buddy(), form.TrackBarVolume);
    EXPECT_EQ(AccessibleName(form.edtFilePath), QStringLiteral("Sound file"));
    EXPECT_EQ(AccessibleName(form.TrackBarVolume), QStringLiteral("Set volume level"));
    // The period list tells its label through a relation (its name is the entry chosen).
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.cbTime);
    ASSERT_NE(list, nullptr);
    bool labelled = false;
    for (const auto& [other, relation] : list->relations(QAccessible::Label)) {
        labelled = labelled || other->object() == form.Label2;
    }
    EXPECT_TRUE(labelled || list->text(QAccessible::Name) == QStringLiteral("Power off:"));

    // The links are links, and their press action opens them.
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(form.RzURLLabel1);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), form.RzURLLabel1->text());
    ASSERT_NE(link->actionInterface(), nullptr);
    link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(opened_[0], "https://norvaly.example.org");
    EXPECT_EQ(form.RzURLLabel1->focusPolicy(), Qt::StrongFocus);

    // The tab list names the page it shows.
    QTabBar* tabs = form.PageControl1->findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    for (const auto& [index, name] :
         {std::pair{1, "Sound"}, std::pair{2, "About"}, std::pair{0, "General"}}) {
        form.PageControl1->setCurrentIndex(index);
        EXPECT_EQ(AccessibleName(tabs), QString::fromLatin1(name));
    }
}

// The window on the offscreen screen with ever larger fonts: the fonts stretch the layout, the
// screen stays; past its size the window is cut to it and its pages scroll.
class SettingsFit : public SettingsWindowFixture, public ::testing::WithParamInterface<int> {
  protected:
    void SetUp() override {
        saved_ = QApplication::font();
        QFont font = saved_;
        if (GetParam() > 0) {
            font.setPointSize(GetParam());
        }
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(saved_); }
    QFont saved_;
};

TEST_P(SettingsFit, TheWindowNeverLeavesTheScreenAndEveryControlCanBeReached) {
    WriteConfig("[sound]\nenablesound=1\nfilepath=/home/user/Music/alarm.mp3\n");
    auto& form = Form(true, false);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect framed = form.geometry().marginsAdded(platform::FrameMarginsOf(form));
    EXPECT_TRUE(area.contains(framed))
        << "frame " << framed.width() << "x" << framed.height() << " at " << framed.x() << "," << framed.y();
    EXPECT_LE(framed.height(), area.height());

    // OK, Cancel and Help in one row under the pages, inside the window.
    for (const QPushButton* b : {form.Ok, form.Cancel, form.Help}) {
        EXPECT_TRUE(form.rect().contains(b->geometry())) << b->objectName().toStdString();
        EXPECT_GT(b->y(), form.PageControl1->geometry().bottom());
        EXPECT_EQ(b->y(), form.Ok->y());
    }
    EXPECT_TRUE(form.rect().contains(form.PageControl1->geometry()));
    EXPECT_LT(form.Ok->geometry().right(), form.Cancel->x());
    EXPECT_LT(form.Cancel->geometry().right(), form.Help->x());

    // Each page holds all of its controls; it scrolls exactly when the window is smaller than it.
    for (int i = 0; i < form.PageControl1->count(); ++i) {
        form.PageControl1->setCurrentIndex(i);
        auto* scroll = qobject_cast<QScrollArea*>(form.PageControl1->widget(i));
        ASSERT_NE(scroll, nullptr);
        QWidget* page = scroll->widget();
        for (const QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QRect needs(control->pos(), QSize(std::min(control->width(), control->sizeHint().width()),
                                                    control->height()));
            EXPECT_TRUE(page->rect().contains(needs)) << control->objectName().toStdString();
        }
        const QSize room = scroll->maximumViewportSize();
        const bool cut = room.width() < page->minimumWidth() || room.height() < page->minimumHeight();
        const auto scrolls = [scroll] {
            return scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible();
        };
        // The scroll bars come and go a moment after a resize.
        EXPECT_TRUE(QTest::qWaitFor([&] { return scrolls() == cut; }, 5000))
            << "page " << i
            << (cut ? " does not scroll although it is cut" : " scrolls although it has its room");
    }
    SaveShot(form, "settings-font-" + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(FontSizes, SettingsFit, ::testing::Values(0, 9, 14, 20, 28), [](const auto& info) {
    return info.param ? std::to_string(info.param) + "pt" : "Default";
});

TEST_F(SettingsAccess, AWindowLeftWhereNoScreenIsComesBackWhollyOnOne) {
    auto& form = Form();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size = form.size();
    for (const QPoint away : {QPoint(area.right() - 40, 100), QPoint(5000, 3000), QPoint(-300, -200)}) {
        form.hide();
        form.setGeometry(QRect(away, size));
        form.ShowMainWindowClick();
        const QRect framed = form.geometry().marginsAdded(platform::FrameMarginsOf(form));
        EXPECT_TRUE(area.contains(framed)) << away.x() << "," << away.y();
        EXPECT_EQ(form.size(), size);
    }
    // Wholly on the screen, it keeps its place.
    form.hide();
    form.setGeometry(QRect(area.topLeft() + QPoint(30, 60), size));
    const QPoint kept = form.pos();
    form.ShowMainWindowClick();
    EXPECT_EQ(form.pos(), kept);
}

}  // namespace
}  // namespace norvaly::test
