/*
 * Ties a menu and a status line to one PauseHoldOff: the entries start or stop it, and the line is
 * built from its end time. Both ask the pause itself whenever they are needed and keep no copy of
 * its state.
 */
#include "app/PauseMenu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QMenu>

#include "platform/idle/PauseHoldOff.h"

namespace norvaly {

void AddPauseItems(QMenu& menu, platform::PauseHoldOff& pause) {
    menu.addSeparator();
    const auto item = [&menu](const char* name, const QString& caption) {
        QAction* action = menu.addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    QAction* oneHour = item("PauseOneHour", QCoreApplication::translate("norvaly::SettingsWindow", "Pause for 1 hour"));
    QAction* twoHours = item("PauseTwoHours", QCoreApplication::translate("norvaly::SettingsWindow", "Pause for 2 hours"));
    QAction* resume = item("Resume1", QCoreApplication::translate("norvaly::SettingsWindow", "Resume"));
    // The pause is held by reference and must outlive the menu, whose deletion ends these
    // connections. Start is given milliseconds, so 3600 * 1000 is one hour.
    QObject::connect(oneHour, &QAction::triggered, &menu, [&pause] { pause.Start(3600 * 1000); });
    QObject::connect(twoHours, &QAction::triggered, &menu, [&pause] { pause.Start(2 * 3600 * 1000); });
    QObject::connect(resume, &QAction::triggered, &menu, [&pause] { pause.Stop(); });
    resume->setEnabled(false);
    // Decided anew at each opening, because a pause has an end time and may run out between two
    // openings.
    QObject::connect(&menu, &QMenu::aboutToShow, resume,
                     [resume, &pause] { resume->setEnabled(pause.Active()); });
}

QString PausedLine(const platform::PauseHoldOff& pause) {
    if (!pause.Active()) {
        return {};
    }
    const auto end = std::chrono::duration_cast<std::chrono::milliseconds>(pause.EndsAt().time_since_epoch());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(end.count());
    return QCoreApplication::translate("norvaly::SettingsWindow", "Paused until %1").arg(local.toString(QStringLiteral("HH:mm")));
}

}  // namespace norvaly
