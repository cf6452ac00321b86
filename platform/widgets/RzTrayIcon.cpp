#include "platform/widgets/RzTrayIcon.h"

#include <QMenu>
#include <QWidget>

namespace norvaly::platform {

TRzTrayIcon::TRzTrayIcon(QWidget& owner) : QObject(&owner), owner_(owner) {
    connect(&icon_, &QSystemTrayIcon::activated, this, &TRzTrayIcon::Activate);
}

TRzTrayIcon::~TRzTrayIcon() {
    icon_.hide();
}

void TRzTrayIcon::SetEnabled(bool enabled) {
    enabled_ = enabled;
    icon_.setVisible(enabled);
}

void TRzTrayIcon::SetPopupMenu(QMenu* menu) {
    popupMenu_ = menu;
    icon_.setContextMenu(menu);
}

void TRzTrayIcon::Activate(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick) {
        if (restoreOn_ == TrayIconRestore::ticLeftDblClick) {
            Restore();
        }
        if (OnLButtonDblClick) {
            OnLButtonDblClick();
        }
    } else if (reason == QSystemTrayIcon::Trigger && restoreOn_ == TrayIconRestore::ticLeftClick) {
        Restore();
    }
}

void TRzTrayIcon::Restore() {
    owner_.show();
    owner_.raise();
    owner_.activateWindow();
}

}  // namespace norvaly::platform
