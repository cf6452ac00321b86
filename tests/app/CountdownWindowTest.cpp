/*
 * Builds real countdown windows and checks what they show, where they stand and how they count.
 * Showing a window for the first time centres it, starts its timer and announces the first
 * message; each tick then lowers the number, which the label, the accessible name and the message
 * signal all follow. Most tests call Tick directly so that they need not wait for real seconds.
 * The palette and font tests change settings shared by the whole application, so they put them
 * back before they end.
 */
#include "app/CountdownWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "platform/widgets/Contrast.h"
#include "platform/widgets/RzLabel.h"

namespace norvaly {
namespace {

TEST(CountdownWindow, ShowsCentredBorderlessAndFiftyHigh) {
    CountdownWindow form;
    // Building the window must not start the count; only showing it does.
    EXPECT_FALSE(form.Timer1->isActive());
    form.show();
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form.height(), 50);
    EXPECT_GE(form.width(), 440);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // A difference of one pixel is allowed, because halving an odd remainder rounds to one side.
    EXPECT_LE(std::abs(form.geometry().center().x() - area.center().x()), 1);
    EXPECT_LE(std::abs(form.geometry().center().y() - area.center().y()), 1);
    EXPECT_EQ(form.Label1->text(), QStringLiteral("This computer will power off in"));
    EXPECT_EQ(form.Label2->text(), QStringLiteral("seconds"));
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("60"));
    // Red, as far as it reads on the face.
    const QColor red = form.RzLabelTimeLeft->TextColor();
    // Compared as a proportion and not with a fixed colour, since the shade may be adjusted to
    // stay readable on the face.
    EXPECT_GT(red.red(), 2 * std::max(red.green(), red.blue())) << red.name().toStdString();
    EXPECT_EQ(form.RzLabelTimeLeft->Style(), platform::TextStyle::tsRaised);
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);
}

// Whether the window manager and the X server leave the keyboard alone is seen end to end;
// here only that the window asks for it.
TEST(CountdownWindow, AsksNotToBeActivatedAndToBeAboveInEachKind) {
    for (const auto kind :
         {platform::OverlayKind::OverrideRedirect, platform::OverlayKind::OnScreenDisplay}) {
        CountdownWindow form(kind, nullptr);
        EXPECT_EQ(form.Kind(), kind);
        EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_TRUE(form.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
        // Only the override-redirect kind goes past the window manager. The on-screen display kind
        // must leave this hint unset, so the flag is compared with the kind in both directions.
        EXPECT_EQ(bool(form.windowFlags() & Qt::X11BypassWindowManagerHint),
                  kind == platform::OverlayKind::OverrideRedirect);
        EXPECT_EQ(form.focusPolicy(), Qt::NoFocus);
        form.show();
        // Fixed: nothing to resize or maximise.
        EXPECT_EQ(form.minimumSize(), form.maximumSize());
        EXPECT_EQ(form.minimumSize(), form.size());
    }
    // Offscreen there is no window manager: the kind that needs none.
    EXPECT_EQ(CountdownWindow().Kind(), platform::OverlayKind::OverrideRedirect);
}

// Minimising and restoring, or showing the window again, must not start the count again or
// move the window back to the centre.
TEST(CountdownWindow, OnlyTheFirstShowingStartsTheCountAndCentres) {
    CountdownWindow form;
    form.show();
    // Three ticks take the count from 60 to 57, a value that a restarted count could not show by
    // chance.
    for (int i = 0; i < 3; ++i) {
        form.Tick();
    }
    const QPoint moved = form.pos() + QPoint(-40, 30);
    form.move(moved);
    form.setWindowState(Qt::WindowMinimized);
    // Lets the state change reach the window before the next one is made; otherwise minimising and
    // restoring might not be seen as two separate steps.
    QCoreApplication::processEvents();
    form.setWindowState(Qt::WindowNoState);
    QCoreApplication::processEvents();
    EXPECT_EQ(form.CountdownSeconds(), 57);
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("57"));
    EXPECT_EQ(form.pos(), moved);
    // Hiding and showing is a second way to get a repeated show event, so the count and the
    // position are checked again after it.
    form.hide();
    form.show();
    EXPECT_EQ(form.CountdownSeconds(), 57);
    EXPECT_EQ(form.pos(), moved);
    EXPECT_EQ(form.height(), 50);
    EXPECT_TRUE(form.Timer1->isActive());
}

TEST(CountdownWindow, CountsFromSixtyDownToZeroAndStays) {
    CountdownWindow form;
    form.show();
    EXPECT_EQ(form.CountdownSeconds(), 60);
    form.Tick();
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("59"));
    // One tick was already made above, so these 59 bring the total to 60 and the count to 0. The
    // two ticks that follow must not take it below zero.
    for (int i = 0; i < 59; ++i) {
        form.Tick();
    }
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("0"));
    form.Tick();
    form.Tick();
    EXPECT_EQ(form.CountdownSeconds(), 0);
    EXPECT_EQ(form.RzLabelTimeLeft->Caption(), QStringLiteral("0"));
}

TEST(CountdownWindow, TheTimerDrivesTheCount) {
    CountdownWindow form;
    // Set before the window is shown, so showing it must start the timer without putting the
    // interval back to a second. Sixty ticks of 5 ms need about 300 ms, far less than the 5000 ms
    // limit below.
    form.Timer1->setInterval(5);  // the count, not the second, is under test
    form.show();
    QElapsedTimer waited;
    waited.start();
    // Timers fire only while events are processed, so the test runs the event loop itself. The
    // time limit turns a timer that never fires into a failed check instead of a hang.
    while (form.CountdownSeconds() > 0 && waited.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    EXPECT_EQ(form.CountdownSeconds(), 0);
}

TEST(CountdownWindow, TextsDoNotOverlapAndFitTheWindow) {
    CountdownWindow form;
    form.show();
    const QWidget* parts[] = {form.Label1, form.RzLabelTimeLeft, form.Label2};
    // Holds the right edge of the part before. Each part must begin beyond it, so the array has to
    // list them from left to right; starting at 0 also demands a gap before the first text.
    int right = 0;
    for (const QWidget* w : parts) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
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

namespace norvaly {
namespace {

// The events that carry these to assistive technology need a platform bridge: seen end to end.
TEST(CountdownWindow, IsAnAlertNamedByItsMessageEachSecond) {
    CountdownWindow form;
    // Qt owns and caches this interface, so the test must not delete it. It is fetched once and
    // asked again after the ticks, which shows that the name is worked out anew and not fixed at
    // the first query.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::AlertMessage);
    QStringList messages;
    // Connected before the window is shown, because the first showing already sends the message
    // for 60.
    QObject::connect(&form, &CountdownWindow::MessageChanged, [&](const QString& m) { messages << m; });
    form.show();
    EXPECT_EQ(accessible->text(QAccessible::Name),
              QStringLiteral("This computer will power off in 60 seconds"));
    form.Tick();
    form.Tick();
    EXPECT_EQ(accessible->text(QAccessible::Name),
              QStringLiteral("This computer will power off in 58 seconds"));
    EXPECT_EQ(messages, (QStringList{"This computer will power off in 60 seconds",
                                     "This computer will power off in 59 seconds",
                                     "This computer will power off in 58 seconds"}));
    // The number's own label is named by the number alone, while the window's name carries the
    // whole sentence.
    QAccessibleInterface* count = QAccessible::queryAccessibleInterface(form.RzLabelTimeLeft);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(QAccessible::Name), QStringLiteral("58"));
    // Showing the window again must not announce anything, so the list stays at the three messages
    // of 60, 59 and 58.
    form.hide();
    form.show();
    EXPECT_EQ(messages.size(), 3) << "said once as it was first shown";
}

// A refusal replaces the count line, in the window, its name and its message, until cleared.
TEST(CountdownWindow, ShowsARefusalInsteadOfTheCount) {
    CountdownWindow form;
    form.show();
    QStringList messages;
    // Connected after the window is shown, so the message for 60 is not in this list and the
    // refusal comes first.
    QObject::connect(&form, &CountdownWindow::MessageChanged, [&](const QString& m) { messages << m; });
    const QString refused = QStringLiteral(
        "Power-off was refused: Interactive authentication required, and a reason long enough to "
        "need a wider window.");
    // Only the reason is passed in. The window puts "Power-off was refused: " in front of it, as
    // the expected text above shows.
    form.ShowRefusal(QStringLiteral(
        "Interactive authentication required, and a reason long enough to need a wider window."));
    EXPECT_EQ(form.Message(), refused);
    EXPECT_TRUE(form.LabelRefusal->isVisible());
    EXPECT_FALSE(form.Label1->isVisible());
    EXPECT_FALSE(form.RzLabelTimeLeft->isVisible());
    // The label must get at least the width its text asks for, and still end inside the window, so
    // a long reason has to widen the window and not be cut off.
    EXPECT_GE(form.LabelRefusal->width(), form.LabelRefusal->sizeHint().width());
    EXPECT_LE(form.LabelRefusal->geometry().right(), form.width());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&form)->text(QAccessible::Name), refused);
    form.Tick();  // the count goes on underneath, unseen
    EXPECT_EQ(form.Message(), refused);
    // The hidden tick took the count from 60 to 59 without a message, so clearing the refusal
    // announces 59 and not the number that was showing before.
    form.ClearRefusal();
    EXPECT_EQ(form.Message(), QStringLiteral("This computer will power off in 59 seconds"));
    EXPECT_TRUE(form.Label1->isVisible());
    EXPECT_FALSE(form.LabelRefusal->isVisible());
    EXPECT_EQ(messages, (QStringList{refused, "This computer will power off in 59 seconds"}));
    EXPECT_EQ(form.height(), 50);
}

// The colour drawn most often in `part` other than the face's.
QColor InkOf(const QImage& image, const QRect& part, QRgb face) {
    // Smoothed glyph edges spread over many blended shades with few pixels each, while the strokes
    // share one colour, so the most frequent colour stands for the ink.
    std::map<QRgb, int> counts;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        for (int x = part.left(); x <= part.right(); ++x) {
            // Alpha is forced to opaque here and for the face alike, so that equal colours also
            // compare equal as numbers.
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            if (pixel != face) {
                ++counts[pixel];
            }
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // If nothing but the face was drawn, the face itself is returned, and the caller then measures
    // a colour against itself, the lowest contrast there is.
    return most == counts.end() ? QColor(face) : QColor(most->first);
}

QPalette Palette(QColor face, QColor text) {
    QPalette palette(text, face);  // button text and face, the rest worked out from them
    // Without a colour group, setColor sets the active, inactive and disabled groups together, so
    // the colours do not depend on whether the window is active.
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Button, face);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, face);
    return palette;
}

// Measured on what is drawn: the face and each text's ink, in the default palette, a dark one and
// a high-contrast one.
TEST(CountdownWindow, ItsTextsReadOnTheFaceInEachPalette) {
    const QPalette saved = QApplication::palette();
    const struct {
        const char* name;
        QPalette palette;
    } palettes[] = {
        {"default", saved},
        {"dark", Palette(QColor(0x353535), QColor(0xdddddd))},
        {"high contrast", Palette(QColor(Qt::black), QColor(0xffffff))},
        {"low contrast", Palette(QColor(0x8a8a8a), QColor(0x555555))},
    };
    for (const auto& p : palettes) {
        // Set before the window is built, so that its colours are chosen from this palette from
        // the start.
        QApplication::setPalette(p.palette);
        CountdownWindow form;
        form.show();
        const QImage image = form.grab().toImage();
        // A pixel close to the corner, away from the texts, is taken as the face. The check below
        // confirms it against the palette before the inks are compared with it.
        const QRgb face = image.pixel(2, 2) | 0xff000000u;
        EXPECT_EQ(QColor(face), p.palette.color(QPalette::Button)) << p.name;
        const QColor count = InkOf(image, form.RzLabelTimeLeft->geometry(), face);
        const QColor text = InkOf(image, form.Label1->geometry(), face);
        EXPECT_GE(platform::ContrastRatio(count, QColor(face)), platform::kReadableContrast)
            << p.name << ": " << count.name().toStdString() << " on " << QColor(face).name().toStdString();
        // Making the count readable may lighten or darken it, but must not turn it into a grey,
        // whose red and green would be equal.
        EXPECT_GT(count.red(), count.green()) << p.name << ": the count stays red";
        EXPECT_GE(platform::ContrastRatio(text, QColor(face)), platform::kReadableContrast)
            << p.name << ": " << text.name().toStdString() << " on " << QColor(face).name().toStdString();
        // Pictures are written only if the build names a directory. Blanks in the palette's name
        // become hyphens, so "high contrast" is saved as countdown-high-contrast.png.
        if (NORVALY_SCREENSHOT_DIR[0] != '\0') {
            QDir().mkpath(NORVALY_SCREENSHOT_DIR);
            image.save(QStringLiteral(NORVALY_SCREENSHOT_DIR "/countdown-%1.png")
                           .arg(QString(p.name).replace(' ', '-')));
        }
    }
    // The checks in the loop do not end the test when they fail, so this line is still reached and
    // later tests get the palette they expect.
    QApplication::setPalette(saved);
}

TEST(CountdownWindow, FollowsTheUsersFontSizeAndGrowsToFit) {
    const QFont saved = QApplication::font();
    // Shown under the normal font before it is changed, as the measure for the larger window.
    CountdownWindow standard;
    standard.show();
    QFont large = saved;
    large.setPointSizeF(saved.pointSizeF() * 2);
    QApplication::setFont(large);
    CountdownWindow form;
    form.show();
    // Put back before the checks, so the larger window has to keep its size after the
    // application's font is small again.
    QApplication::setFont(saved);
    // The font was doubled, so 1.5 leaves room for rounding: from 10 points the window should get
    // about 20, well above 15.
    EXPECT_GT(form.font().pointSizeF(), standard.font().pointSizeF() * 1.5);
    EXPECT_TRUE(form.font().bold());
    EXPECT_GT(form.height(), standard.height());
    EXPECT_GT(form.width(), standard.width());
    int right = 0;
    for (const QWidget* w : {static_cast<QWidget*>(form.Label1), static_cast<QWidget*>(form.RzLabelTimeLeft),
                             static_cast<QWidget*>(form.Label2)}) {
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        EXPECT_GE(w->height(), w->sizeHint().height()) << w->objectName().toStdString();
        EXPECT_GT(w->x(), right);
        right = w->geometry().right();
        EXPECT_LT(w->geometry().bottom(), form.height());
    }
    EXPECT_LT(right, form.width());
}

}  // namespace
}  // namespace norvaly
