/*
 * Checks Qt widgets by what can be seen from outside: window flags, sizes, rendered pixels and how
 * often a callback ran. Input comes from QTest or from calling Activate directly, so no real
 * pointer or tray click is needed, and the callbacks run before those calls return, which lets the
 * counters be compared at once. Widgets need a QApplication to exist before any of these tests
 * starts.
 */
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/widgets/RzFormShape.h"
#include "platform/widgets/RzLabel.h"
#include "platform/widgets/RzTrayIcon.h"
#include "platform/widgets/RzURLLabel.h"

namespace norvaly::platform {
namespace {

// Pixels for which `match` holds.
template <class Match>
int CountPixels(const QImage& image, Match match) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += match(image.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return n;
}

// Grey pixels darker or lighter than the background: the shadow and the edge. Red text and its
// smoothed outline on the background are never grey.
bool Grey(const QColor& c) {
    // Only neighbouring channels are compared, so red and blue may differ by up to 18: (118, 109,
    // 100) still counts as grey, pure red does not.
    return std::abs(c.red() - c.green()) < 10 && std::abs(c.green() - c.blue()) < 10;
}

TEST(RzFormShape, MakesTheWindowBorderlessAndRaisesOnFormShowBeforeItAppears) {
    QWidget form;
    form.resize(440, 176);
    TRzFormShape shape(form);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    int shows = 0;
    bool visibleInHandler = true;
    shape.OnFormShow = [&] {
        ++shows;
        // WA_Mapped is asked because isVisible() is already true while Qt delivers a show event,
        // before the window is on the screen.
        visibleInHandler = form.testAttribute(Qt::WA_Mapped);
        form.resize(form.width(), 50);
    };
    form.show();
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(visibleInHandler);
    // The height set inside the handler must survive the showing: 176 became 50, and the width
    // stayed.
    EXPECT_EQ(form.size(), QSize(440, 50));
    form.hide();
    form.show();
    EXPECT_EQ(shows, 2);
    // A restore by the window system is not a showing of the program's.
    form.setWindowState(Qt::WindowMinimized);
    form.setWindowState(Qt::WindowNoState);
    EXPECT_EQ(shows, 2);
    EXPECT_TRUE(form.isVisible());
}

TEST(RzLabel, RaisedTextHasALightEdgeAndAShadow) {
    const QColor red(255, 0, 0);
    auto render = [&](TextStyle style) {
        TRzLabel label(QStringLiteral("60"));
        QFont f = label.font();
        f.setPixelSize(24);
        f.setBold(true);
        label.setFont(f);
        label.SetTextColor(red);
        label.SetTextStyle(style);
        label.SetLightTextStyle(true);
        // The size is taken last, since the font and the style set above can change the hint.
        // grab() then paints the label without its ever being shown.
        label.resize(label.sizeHint());
        return label.grab().toImage();
    };
    const QImage flat = render(TextStyle::tsNone);
    const QImage raised = render(TextStyle::tsRaised);
    const int background = QPalette().color(QPalette::Window).lightness();
    const auto isRed = [&](const QColor& c) { return c.rgb() == red.rgb(); };
    // The edge gets a smaller margin than the shadow because there is less room above a light
    // background. With a lightness of 239 the shadow must be below 219 and the edge above 249;
    // from 245 upwards no pixel could count as lighter, as the scale ends at 255.
    const auto darker = [&](const QColor& c) { return Grey(c) && c.lightness() < background - 20; };
    const auto lighter = [&](const QColor& c) { return Grey(c) && c.lightness() > background + 10; };
    EXPECT_GT(CountPixels(flat, isRed), 20);
    // The flat text gives no grey at all, so the grey pixels counted in the raised one come from
    // its style and not from font smoothing.
    EXPECT_EQ(CountPixels(flat, darker), 0);
    EXPECT_EQ(CountPixels(flat, lighter), 0);
    EXPECT_GT(CountPixels(raised, isRed), 20);
    EXPECT_GT(CountPixels(raised, darker), 10);   // the shadow
    EXPECT_GT(CountPixels(raised, lighter), 10);  // the edge
}

TEST(RzLabel, SizeFollowsTheCaption) {
    TRzLabel label(QStringLiteral("9"));
    const int narrow = label.sizeHint().width();
    label.SetCaption(QStringLiteral("59"));
    // The font is the same for both hints, so the growth comes from the second digit; a hint kept
    // from construction would fail here.
    EXPECT_GT(label.sizeHint().width(), narrow);
    EXPECT_EQ(label.Caption(), QStringLiteral("59"));
}

TEST(RzURLLabel, LooksLikeALinkAndReportsClicksOnly) {
    TRzURLLabel label(QStringLiteral("WebSite:  https://norvaly.example.org"));
    label.resize(label.sizeHint());
    label.show();
    EXPECT_TRUE(label.font().underline());
    EXPECT_EQ(label.palette().color(QPalette::WindowText), label.palette().color(QPalette::Link));
    EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
    int clicks = 0;
    label.OnClick = [&] { ++clicks; };
    QTest::mouseClick(&label, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    QTest::mouseClick(&label, Qt::RightButton);
    EXPECT_EQ(clicks, 1);
    // Pressed on the label but released outside it: no click.
    QTest::mousePress(&label, Qt::LeftButton);
    // QTest delivers the release to the label even though the point is 20 pixels past its right
    // edge, so the label itself has to compare the position.
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(label.width() + 20, 2));
    EXPECT_EQ(clicks, 1);
}

TEST(RzTrayIcon, DoubleClickRaisesTheEventAndRestoresOnlyWhenAskedTo) {
    QWidget owner;
    TRzTrayIcon tray(owner);
    QMenu menu;
    tray.SetHint(QStringLiteral("Norvaly"));
    tray.SetPopupMenu(&menu);
    EXPECT_FALSE(tray.Enabled());
    EXPECT_EQ(tray.Hint(), QStringLiteral("Norvaly"));
    EXPECT_EQ(tray.PopupMenu(), &menu);

    int doubleClicks = 0;
    tray.OnLButtonDblClick = [&] { ++doubleClicks; };
    tray.SetRestoreOn(TrayIconRestore::ticNone);
    tray.Activate(QSystemTrayIcon::DoubleClick);
    // A single click adds nothing: the count of 1 is from the double click before it.
    tray.Activate(QSystemTrayIcon::Trigger);
    EXPECT_EQ(doubleClicks, 1);
    // Raising the event and restoring the window are separate: with ticNone the handler ran and
    // the owner stayed hidden.
    EXPECT_FALSE(owner.isVisible());

    tray.SetRestoreOn(TrayIconRestore::ticLeftDblClick);
    tray.Activate(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(doubleClicks, 2);
    EXPECT_TRUE(owner.isVisible());
}

TEST(RzTrayIcon, OnAStatusNotifierHostAClickIsTheDoubleClickAndTheMenuOpensWhenAsked) {
    for (const bool statusNotifier : {false, true}) {
        QWidget owner;
        // The function passed in stands in for detecting the kind of host, so both kinds are tried
        // on any desktop.
        TRzTrayIcon tray(owner, [statusNotifier] { return statusNotifier; });
        QMenu menu;
        menu.addAction(QStringLiteral("Exit"));
        tray.SetPopupMenu(&menu);
        int doubleClicks = 0;
        tray.OnLButtonDblClick = [&] { ++doubleClicks; };
        tray.SetEnabled(true);

        tray.Activate(QSystemTrayIcon::Trigger);
        // With a status notifier host the single click already counts as the double click, so the
        // counts run 1, 2; otherwise they run 0, 1.
        EXPECT_EQ(doubleClicks, statusNotifier ? 1 : 0) << statusNotifier;
        tray.Activate(QSystemTrayIcon::DoubleClick);  // an X11 tray's double click still works
        EXPECT_EQ(doubleClicks, statusNotifier ? 2 : 1) << statusNotifier;

        tray.Activate(QSystemTrayIcon::Context);
        EXPECT_TRUE(menu.isVisible()) << statusNotifier;
        // A second request must leave the open menu alone: one that toggled would close it here.
        tray.Activate(QSystemTrayIcon::Context);  // already open (an X11 tray opens it first)
        EXPECT_TRUE(menu.isVisible());
        EXPECT_EQ(doubleClicks, statusNotifier ? 2 : 1);
        menu.close();
    }
}

TEST(RzTrayIcon, EnabledShowsAndRemovesTheIcon) {
    QWidget owner;
    // The tray becomes a child of owner although both are on the stack. Declared second, it is
    // destroyed first and leaves its parent; the other way round owner would delete an object it
    // did not allocate.
    TRzTrayIcon tray(owner);
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    tray.SetIcon(QIcon(pixmap));
    tray.SetEnabled(true);
    EXPECT_TRUE(tray.Enabled());
    const auto* icon = owner.findChild<TRzTrayIcon*>();
    ASSERT_EQ(icon, &tray);  // belongs to its window
    tray.SetEnabled(false);
    EXPECT_FALSE(tray.Enabled());
}

}  // namespace
}  // namespace norvaly::platform
