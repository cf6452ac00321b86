// The pause in the settings window: its tray menu entries and its line on the General page; and
// the line a desktop without a tray gets.
#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/SettingsWindow.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/idle/PauseHoldOff.h"
#include "tests/app/SettingsWindowFixture.h"

namespace norvaly::test {
namespace {

// Puts a real PauseHoldOff and a scripted NamedHold into one IdleHoldOff, then works the tray
// menu's actions and reads the result from the General page. Triggering an entry or calling Say
// changes a source, and the label has to follow without a further tick. The hold-off owns both
// sources while the fixture keeps plain pointers to them, and the window must be gone before the
// hold-off is.
class NamedHold final : public platform::IdleInhibitor {
  public:
    platform::IdleInhibition Current(std::uint32_t) const override { return State; }
    void Say(bool inhibited, std::vector<std::string> holders = {}) {
        // The state is stored before Changed() is raised, so a listener that asks Current() in
        // response gets the new answer.
        State = {inhibited, std::move(holders)};
        Changed();
    }
    platform::IdleInhibition State;
};

class PauseWindow : public SettingsWindowFixture {
  protected:
    PauseWindow() {
        auto pause = std::make_unique<platform::PauseHoldOff>(ticks_);
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        pause_ = pause.get();
        hold_.Add(std::move(pause));
        auto other = std::make_unique<NamedHold>();
        other_ = other.get();
        hold_.Add(std::move(other));
        holdOff_ = &hold_;
    }
    // form_ belongs to the base class and would otherwise outlive hold_, a member of this class.
    ~PauseWindow() override { form_.reset(); }  // the window goes before its hold-off

    QAction* Entry(const char* name) const {
        return form_->Tray().PopupMenu1->findChild<QAction*>(QString::fromLatin1(name));
    }

    static bool SaysPausedUntilAbout(const QString& text, int seconds) {
        // The minute may turn between the window's reading of the clock and this one. A one-hour
        // pause set at 10:59:59 says 11:59; checked at 11:00:00 the first try gives 12:00, and the
        // second, 60 seconds less, gives 11:59.
        for (int late : {0, 60}) {
            const QString at =
                QDateTime::currentDateTime().addSecs(seconds - late).toString(QStringLiteral("HH:mm"));
            if (text.startsWith(QStringLiteral("Paused until ") + at)) {
                return true;
            }
        }
        return false;
    }

    // Declared before hold_, which is constructed from it.
    platform::SystemTickCounter ticks_;
    platform::IdleHoldOff hold_{ticks_};
    NamedHold* other_ = nullptr;
};

TEST_F(PauseWindow, TheTrayMenuPausesAndResumesAndTheGeneralPageSaysUntilWhen) {
    auto& form = Form();
    const QList<QAction*> entries = form.Tray().PopupMenu1->actions();
    QStringList captions;
    for (const QAction* action : entries) {
        if (!action->isSeparator()) {
            captions << action->text();
        }
    }
    // The entries before keep their places (Exit is the fourth).
    EXPECT_EQ(captions, (QStringList{"Show Main Window", "Help", "Hide", "Exit", "Pause for 1 hour",
                                     "Pause for 2 hours", "Resume"}));
    // The menu is never opened here, so the signal that refreshes Resume1 is emitted by hand.
    emit form.Tray().PopupMenu1->aboutToShow();
    EXPECT_FALSE(Entry("Resume1")->isEnabled()) << "nothing to resume";

    form.Tick();
    // Starting from the long sleep lets the 100 ms below show that the pause itself shortened it.
    ASSERT_EQ(form.Timer->interval(), 5000);
    Entry("PauseTwoHours")->trigger();
    // The pause counts in milliseconds: 7,200,000 less 5 seconds' allowance for the time the test
    // takes.
    EXPECT_GT(pause_->Remaining(), 2 * 3600 * 1000 - 5000u);
    EXPECT_EQ(form.Timer->interval(), 100) << "the tick comes at once";
    EXPECT_TRUE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
    EXPECT_TRUE(SaysPausedUntilAbout(form.LabelHoldOff->text(), 2 * 3600))
        << form.LabelHoldOff->text().toStdString();
    // Equal length shows that nothing follows the time, which the prefix check above would let
    // through.
    EXPECT_EQ(form.LabelHoldOff->text().size(), QStringLiteral("Paused until 21:30").size());

    Entry("PauseOneHour")->trigger();
    EXPECT_TRUE(SaysPausedUntilAbout(form.LabelHoldOff->text(), 3600))
        << "the new pause replaces the old one";
    other_->Say(true, {"mpv"});
    EXPECT_TRUE(form.LabelHoldOff->text().endsWith(QStringLiteral(". Power-off is held off: mpv.")))
        << form.LabelHoldOff->text().toStdString();

    emit form.Tray().PopupMenu1->aboutToShow();
    ASSERT_TRUE(Entry("Resume1")->isEnabled());
    Entry("Resume1")->trigger();
    EXPECT_FALSE(pause_->Active());
    // Resuming ends only the pause; the other source still holds, so the line loses its first
    // sentence but stays visible.
    EXPECT_EQ(form.LabelHoldOff->text(), QStringLiteral("Power-off is held off: mpv."));
    other_->Say(false);
    EXPECT_FALSE(form.LabelHoldOff->isVisibleTo(form.TabSheet1));
}

TEST_F(PauseWindow, WithoutATrayTheGeneralPageSaysHowToReachTheProgram) {
    // The offscreen platform has no tray.
    auto& form = Form();
    // Asked relative to the page, so the answer does not depend on which tab is selected.
    EXPECT_TRUE(form.LabelNoTray->isVisibleTo(form.TabSheet1));
    EXPECT_EQ(form.LabelNoTray->text(),
              QStringLiteral(
                  "No tray on this desktop: start Norvaly again, or use its menu in the applications list"));
    EXPECT_LE(form.LabelNoTray->x() + form.LabelNoTray->width(), form.TabSheet1->width())
        << "it fits the page";
    EXPECT_LE(form.LabelNoTray->geometry().bottom(), form.cbTime->geometry().top()) << "above the period";
}

}  // namespace
}  // namespace norvaly::test
