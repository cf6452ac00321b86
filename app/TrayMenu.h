#pragma once
// TrayMenu: the settings window's tray icon and its menu: "Show Main Window", "Help", "Hide",
// "Exit", and the pause's entries where there is a pause. Qt's parents own the objects; the
// icon shows only while enabled.
#include <QCoreApplication>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace norvaly {
namespace platform {
class PauseHoldOff;
class TRzTrayIcon;
}  // namespace platform

class TrayMenu {
    Q_DECLARE_TR_FUNCTIONS(norvaly::SettingsWindow)

  public:
    struct Handlers {
        std::function<void()> Show;  // the menu's first entry and a double click on the icon
        std::function<void()> Help;
        std::function<void()> Hide;
        std::function<void()> Exit;
    };

    // `pause` may be nullptr; otherwise it must outlive the menu.
    TrayMenu(QWidget& window, platform::PauseHoldOff* pause, const Handlers& handlers);

    QMenu* PopupMenu1;
    QAction* ShowMainWindow;
    QAction* Help1;
    QAction* Hide1;
    QAction* Exit1;
    platform::TRzTrayIcon* RzTrayIcon1;
};

}  // namespace norvaly
