/*
 * Builds the tray icon and its popup menu once, in the constructor, and routes menu entries and
 * the icon's double click to the caller's handlers. Captions and icon are read at that moment, so
 * the translators and the window's icon must be in place before.
 */
#include "app/TrayMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/ExceptionHandler.h"
#include "app/PauseMenu.h"
#include "app/ProductInfo.h"
#include "platform/widgets/RzTrayIcon.h"

namespace norvaly {
namespace {

// Takes and drops whatever arguments a signal or callback passes, such as the checked flag of
// triggered, and runs the handler through Guarded. It holds its own copy, so the Handlers object
// need not outlive the constructor.
auto Slot(std::function<void()> handler) {
    return [handler = std::move(handler)](auto&&...) { Guarded(handler); };
}

}  // namespace

TrayMenu::TrayMenu(QWidget& window, platform::PauseHoldOff* pause, const Handlers& handlers) {
    PopupMenu1 = new QMenu(&window);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const auto item = [this, &window](const char* name, const QString& caption, const std::function<void()>& handler) {
        QAction* action = PopupMenu1->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        QObject::connect(action, &QAction::triggered, &window, Slot(handler));
        return action;
    };
    ShowMainWindow = item("ShowMainWindow", tr("Show Main Window"), handlers.Show);
    Help1 = item("Help1", tr("Help"), handlers.Help);
    Hide1 = item("Hide1", tr("Hide"), handlers.Hide);
    Exit1 = item("Exit1", tr("Exit"), handlers.Exit);

    RzTrayIcon1 = new platform::TRzTrayIcon(window);
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->SetHint(QString::fromLatin1(kProductName));
    RzTrayIcon1->SetIcon(window.windowIcon());
    RzTrayIcon1->SetPopupMenu(PopupMenu1);
    RzTrayIcon1->SetRestoreOn(platform::TrayIconRestore::ticNone);
    RzTrayIcon1->OnLButtonDblClick = Slot(handlers.Show);
    if (pause != nullptr) {
        AddPauseItems(*PopupMenu1, *pause);
    }
}

}  // namespace norvaly
