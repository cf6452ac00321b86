/*
 * Writes the hold-off and the refusal into labels, cut with an ellipsis to the width each label
 * has. A refusal also goes uncut to the tray hint and the label's tooltip, and clearing it puts
 * the product name back in the hint.
 */
#include "app/PowerOffLines.h"

#include <QLabel>

#include "app/PauseMenu.h"
#include "app/ProductInfo.h"
#include "app/SettingsTexts.h"
#include "platform/idle/IdleHoldOff.h"
#include "platform/widgets/RzTrayIcon.h"

namespace norvaly {

void PowerOffLines::ShowHoldOff(const platform::IdleInhibition& hold, const platform::PauseHoldOff* pause) {
    QString line = hold.Inhibited ? HoldOffLine(hold) : QString();
    if (const QString paused = pause != nullptr ? PausedLine(*pause) : QString(); hold.Inhibited && !paused.isEmpty()) {
        // The pause holds without a name; another hold is named after it.
        line = hold.Holders.empty() ? paused : paused + QStringLiteral(". ") + line;
    }
    // The cut goes by the label's present width, so the label must have been laid out before this
    // runs.
    const QString text = holdOff_.fontMetrics().elidedText(line, Qt::ElideRight, holdOff_.width());
    if (holdOff_.text() != text) {
        holdOff_.setText(text);
    }
    holdOff_.setVisible(hold.Inhibited);
}

void PowerOffLines::ShowRefusal(const QString& reason) {
    const QString text = tr("Power-off was refused: %1").arg(reason);
    trayIcon_.SetHint(text);
    refusal_.setText(refusal_.fontMetrics().elidedText(text, Qt::ElideRight, refusal_.width()));
    refusal_.setToolTip(text);
    refusal_.setVisible(true);
}

void PowerOffLines::ClearRefusal() {
    trayIcon_.SetHint(QString::fromLatin1(kProductName));
    refusal_.clear();
    refusal_.setVisible(false);
}

}  // namespace norvaly
