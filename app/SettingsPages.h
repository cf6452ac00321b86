#pragma once
// SettingsPages: makes the settings window's General, Sound and About pages and the OK, Cancel and
// Help row, and places them as designed, stretched evenly until every caption fits our font.
#include <QCoreApplication>

class QSize;
class QWidget;

namespace norvaly {

class SettingsWindow;

// The designed window is 435 x 297 with its frame and title bar, which leaves about 427 x 270
// inside; the page control of 409 x 219 has pages about 401 pixels wide.
inline constexpr int kClientWidth = 427;
inline constexpr int kClientHeight = 270;
inline constexpr int kPageInnerWidth = 401;
inline constexpr int kButtonRowTop = 230;  // OK, Cancel and Help

// Places a control at its designed position, stretched by `scale`; a width or height of 0
// takes the control's own size, and no control is made narrower than its text needs.
void Place(QWidget& widget, double scale, int left, int top, int width = 0, int height = 0);

class SettingsPages {
    Q_DECLARE_TR_FUNCTIONS(norvaly::SettingsWindow)

  public:
    // Makes the pages' controls into the window's members, lays them out and sets their keyboard
    // order and keys; returns the layout's scale.
    static double Build(SettingsWindow& window, bool idleTimeAvailable);
    // The lines that only some desktops or administrators bring (no tray, locked settings) stand under
    // the General page's first text, one under the other, so that any of them can show without
    // covering another.
    static void StackGeneralNotes(SettingsWindow& window, double scale);
    // Sizes the window to its layout, cut to `room` where that is smaller: the pages then scroll,
    // and OK, Cancel and Help keep their row in view.
    static void LayOutWithin(SettingsWindow& window, double scale, const QSize& room);
    // The pages in reading order, then the button row.
    static void SetTabOrder(SettingsWindow& window);

  private:
    static void MakeGeneralPage(SettingsWindow& window, bool idleTimeAvailable);
    static void MakeSoundPage(SettingsWindow& window);
    static void MakeAboutPage(SettingsWindow& window);
    static double Scale(const SettingsWindow& window);
    static void PlaceGeneralPage(SettingsWindow& window, double scale);
    static void PlaceSoundPage(SettingsWindow& window, double scale);
    static void PlaceAboutPage(SettingsWindow& window, double scale);
};

}  // namespace norvaly
