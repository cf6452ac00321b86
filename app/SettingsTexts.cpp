/*
 * Supplies wording for the settings window in the user's language, in part chosen by the state the
 * caller passes in. Texts are looked up afresh at each call, so a result follows the translator
 * installed at that moment, and the English comes back where no translation is found. The context
 * norvaly::SettingsWindow must be spelled the same in the marked lists and in the lookups, or
 * translations are missed.
 */
#include "app/SettingsTexts.h"

#include <QCoreApplication>
#include <vector>

#include "platform/idle/IdleHoldOff.h"

namespace norvaly {

QString PreviewCaptionText() {
    return QCoreApplication::translate("norvaly::SettingsWindow", "&Preview");
}

QString StopCaptionText() {
    return QCoreApplication::translate("norvaly::SettingsWindow", "&Stop");
}

QStringList PeriodNames() {
    // The macro only marks the texts for extraction; the lookup happens in the loop below. Order
    // and count must match kPeriodMinutes, because the window uses one index for both: index 4 is
    // half an hour here and 30 minutes there.
    static const char* const names[] = {QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "five minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "ten minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "fifteen minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "twenty minutes later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "half an hour later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "one hour later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "two hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "three hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "four hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "five hours later"),
                                        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "Never")};
    QStringList list;
    for (const char* name : names) {
        list << QCoreApplication::translate("norvaly::SettingsWindow", name);
    }
    return list;
}

QString RefusalReasonShown(const std::string& reason) {
    static const char* const known[] = {
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind did not answer"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "another user is logged in"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "not allowed"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind is not running"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "logind does not offer it"),
        QT_TRANSLATE_NOOP("norvaly::SettingsWindow", "another shutdown is already under way"),
    };
    for (const char* text : known) {
        // Compares the contents, and only an exact match is translated; a reason with even one
        // more character is shown as it came.
        if (reason == text) {
            return QCoreApplication::translate("norvaly::SettingsWindow", text);
        }
    }
    return QString::fromStdString(reason);
}

QString HoldOffLine(const platform::IdleInhibition& hold) {
    // An empty list still gives a sentence saying that power-off is held off, so whether there is
    // a hold at all must be settled before this call.
    if (hold.Holders.empty()) {
        return QCoreApplication::translate(
            "norvaly::SettingsWindow", "Power-off is held off: a program asks the desktop to stay awake.");
    }
    // Applies only when this is the sole holder; beside others it is listed like them.
    if (hold.Holders == std::vector<std::string>{platform::kWaylandApplicationHolder}) {
        return QCoreApplication::translate("norvaly::SettingsWindow", "Power-off is held off by an application (Wayland).");
    }
    QStringList names;
    for (const std::string& holder : hold.Holders) {
        names << QString::fromStdString(holder);
    }
    // The names go in after translation and stay as they are: holders A and B end the line with
    // "held off: A, B."
    return QCoreApplication::translate("norvaly::SettingsWindow", "Power-off is held off: %1.")
        .arg(names.join(QStringLiteral(", ")));
}

QString LockedLine() {
    return QCoreApplication::translate("norvaly::SettingsWindow",
                                       "Your administrator has set the settings shown unavailable here.");
}

}  // namespace norvaly
