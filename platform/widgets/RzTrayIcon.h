#pragma once
// TRzTrayIcon: the notification-area icon of a window, with a hint, a popup menu and a
// double-click event. Shown while Enabled is true.
//
// Docked in an X11 tray it sees single and double clicks and opens its menu itself. A
// StatusNotifier host (swaybar, KDE, GNOME's extensions) never reports a double click: its
// click (Activate) counts as the double click, and where it only asks for the menu
// (ContextMenu, hosts without the exported menu) the icon opens it.
#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>

class QMenu;
class QWidget;

namespace norvaly::platform {

// Which click on the icon shows the owner window by itself.
enum class TrayIconRestore { ticNone, ticLeftClick, ticLeftDblClick };

class TRzTrayIcon : public QObject {
    Q_OBJECT
  public:
    // `onStatusNotifierHost`: whether the session's tray is a StatusNotifier host, asked when the
    // icon is enabled; empty: ask the session bus (StatusNotifierHostRegistered).
    explicit TRzTrayIcon(QWidget& owner, std::function<bool()> onStatusNotifierHost = {});
    ~TRzTrayIcon() override;  // removes the icon

    // True adds the icon to the tray, false removes it. A tray that starts later (or restarts)
    // gets the icon while Enabled is true.
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    QString Hint() const { return icon_.toolTip(); }
    void SetHint(const QString& hint) { icon_.setToolTip(hint); }

    QIcon Icon() const { return icon_.icon(); }
    void SetIcon(const QIcon& icon) { icon_.setIcon(icon); }

    // Opens on a right click (the menu is not owned).
    QMenu* PopupMenu() const { return popupMenu_; }
    void SetPopupMenu(QMenu* menu);

    TrayIconRestore RestoreOn() const { return restoreOn_; }
    void SetRestoreOn(TrayIconRestore restoreOn) { restoreOn_ = restoreOn; }

    std::function<void()> OnLButtonDblClick;

    // What a click of the given kind on the icon does; the tray delivers its clicks here.
    void Activate(QSystemTrayIcon::ActivationReason reason);

  private:
    void Restore();

    QWidget& owner_;
    QSystemTrayIcon icon_;
    QMenu* popupMenu_ = nullptr;
    bool enabled_ = false;
    std::function<bool()> onStatusNotifierHost_;
    bool statusNotifierHost_ = false;
    TrayIconRestore restoreOn_ = TrayIconRestore::ticLeftDblClick;
};

// Whether a StatusNotifier host has registered with the session's watcher
// (org.kde.StatusNotifierWatcher), as Qt decides where its tray icons go; false without a bus.
bool StatusNotifierHostRegistered();

}  // namespace norvaly::platform
