/*
 * Checks the countdown window on real Qt widgets: its look, focus settings, count and label
 * layout. The first show starts Timer1 and the count at 60. Most tests then call Timer1Timer
 * directly, so each second passes at once, and one runs the event loop to prove that the timer is
 * connected to the count.
 */
#include "app/Form2.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include "platform/widgets/RzLabel.h"

namespace norvaly {
namespace {

TEST(CountdownWindow, ShowsCentredBorderlessAndFiftyHigh) {
    TForm2 form;
    EXPECT_FALSE(form.Timer1->isActive());
    form.show();
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.height(), 50);
    EXPECT_GE(form.width(), 440);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::center rounds to whole pixels, so a window and a screen area of different parity can
    // be one pixel apart even when centred.
    EXPECT_LE(std::abs(form.geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(form.geometry().center().y() - area.center().y()), 1);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("This computer will power off in"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("seconds"));
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("60"));
    EXPECT_EQ(form.RzLabelTimeLeft->TextColor(), QColor(255, 0, 0));
    EXPECT_EQ(form.RzLabelTimeLeft->Style(), platform::TextStyle::tsRaised);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);
}

// Whether the window manager and the X server leave the keyboard alone is seen end to end;
// here only that the window asks for it.
TEST(CountdownWindow, AsksNotToBeActivated) {
    // The form is never shown here, so these settings must already be in place after construction,
    // before the window can first appear.
    TForm2 form;
    EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(form.focusPolicy(), Qt::NoFocus);
}

// Minimising and restoring, or showing the window again, must not start the count again or
// move the window back to the centre.
TEST(CountdownWindow, OnlyTheFirstShowingStartsTheCountAndCentres) {
    TForm2 form;
    form.show();
    // Three steps take the count from 60 to 57, so a restart would show up as 60 below.
    for (int i = 0; i < 3; ++i) {
        form.Timer1Timer();
    }
    // Off the centre on both axes, so that centring again would change the position.
    const QPoint moved = form.pos() + QPoint(-40, 30);
    form.move(moved);
    form.setWindowState(Qt::WindowMinimized);
    // Lets Qt deliver the events of the state change before the next one is made.
    QCoreApplication::processEvents();
    form.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.CountdownSeconds(), 57);
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("57"));
    EXPECT_EQ(form.pos(), moved);
    form.hide();
    form.show();
    EXPECT_EQ(form.CountdownSeconds(), 57);
    EXPECT_EQ(form.pos(), moved);
    EXPECT_EQ(form.height(), 50);
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST(CountdownWindow, CountsFromSixtyDownToZeroAndStays) {
    TForm2 form;
    form.show();
    EXPECT_EQ(form.CountdownSeconds(), 60);
    form.Timer1Timer();
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("59"));
    // One step is already done, so 59 more end exactly on 0.
    for (int i = 0; i < 59; ++i) {
        form.Timer1Timer();
    }
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("0"));
    // Steps past the end must leave 0; a count without a floor would read -2 here.
    form.Timer1Timer();
    form.Timer1Timer();
    EXPECT_EQ(form.CountdownSeconds(), 0);
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("0"));
}

TEST(CountdownWindow, TheTimerDrivesTheCount) {
    TForm2 form;
    // At 5 ms the 60 steps need about 300 ms. Were show() to put the interval back to 1000 ms, the
    // count would miss the 5 second limit below.
    form.Timer1->setInterval(5);  // the count, not the second, is under test
    form.show();
    QElapsedTimer waited;
    waited.start();
    while (form.CountdownSeconds() > 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(form.CountdownSeconds(), 0);
}

TEST(CountdownWindow, TextsDoNotOverlapAndFitTheWindow) {
    TForm2 form;
    form.show();
    // Listed from left to right, since each label is compared with the right edge of the one
    // before it.
    const QWidget* parts[] = {form.Label1, form.RzLabelTimeLeft, form.Label2};
    int right = 0;
    for (const QWidget* w : parts) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        // QRect::right is the last pixel inside the label: one at x 10 and 100 wide ends at 109,
        // so the next may start at 110.
        EXPECT_GT(w->x(), right) << w->objectName().toStdString();
        right = w->geometry().right();
        EXPECT_LE(w->geometry().bottom(), form.height());
    }
    EXPECT_LT(right, form.width());
    // The count keeps its place between the texts whatever the font.
    EXPECT_GE(form.RzLabelTimeLeft->width(),
              QFontMetrics(form.RzLabelTimeLeft->font()).horizontalAdvance("60"));
}

}  // namespace
}  // namespace norvaly
