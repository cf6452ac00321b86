#pragma once
// PowerOffLines: the General page's lines about what stands in power-off's way: a hold-off (a
// program, another session, the user's pause) and logind's refusal, which the tray icon's hint
// also tells while it stands.
#include <QCoreApplication>
#include <QString>

class QLabel;

namespace norvaly {
namespace platform {
struct IdleInhibition;
class PauseHoldOff;
class TRzTrayIcon;
}  // namespace platform

class PowerOffLines {
    Q_DECLARE_TR_FUNCTIONS(norvaly::SettingsWindow)

  public:
    // The labels and the icon must outlive the lines.
    PowerOffLines(QLabel& holdOff, QLabel& refusal, platform::TRzTrayIcon& trayIcon)
        : holdOff_(holdOff), refusal_(refusal), trayIcon_(trayIcon) {}

    // `pause` may be nullptr.
    void ShowHoldOff(const platform::IdleInhibition& hold, const platform::PauseHoldOff* pause);
    // `reason` as the user reads it (RefusalReasonShown).
    void ShowRefusal(const QString& reason);
    void ClearRefusal();

  private:
    QLabel& holdOff_;
    QLabel& refusal_;
    platform::TRzTrayIcon& trayIcon_;
};

}  // namespace norvaly
