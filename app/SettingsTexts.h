#pragma once
// The settings window's texts that depend on state: the Preview button's two captions, the period
// list, and the lines about a hold-off, a refusal and the administrator's locks.
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <string>

namespace norvaly {
namespace platform {
struct IdleInhibition;
}

// Minutes of each entry of the period list; the last one is "Never".
inline constexpr std::array<std::int32_t, 11> kPeriodMinutes = {5, 10, 15, 20, 30, 60, 120, 180, 240, 300, 0};

QString PreviewCaptionText();  // "&Preview"
QString StopCaptionText();     // "&Stop"
QStringList PeriodNames();
// A reason logind's answer was turned into, in the user's language; a peer's own words stay as they are.
QString RefusalReasonShown(const std::string& reason);
// The General page's line while something holds power-off off.
QString HoldOffLine(const platform::IdleInhibition& hold);
// Beside controls that the administrator's settings file fixes.
QString LockedLine();

}  // namespace norvaly
