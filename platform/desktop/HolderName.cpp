#include "platform/desktop/HolderName.h"

#include <QChar>

namespace norvaly::platform {

namespace {

constexpr int kLongestName = 80;

}  // namespace

std::string OneLine(const QString& text) {
    QString line;
    for (const QChar c : text) {
        line += c.isPrint() ? c : QLatin1Char(' ');
    }
    line = line.simplified();
    if (line.size() > kLongestName) {
        line = line.left(kLongestName - 1) + QChar(0x2026);
    }
    return line.toStdString();
}

std::string WhoAndWhy(const QString& who, const QString& why) {
    const std::string name = OneLine(who);
    const std::string reason = OneLine(why);
    if (name.empty() || reason.empty()) {
        return name.empty() ? reason : name;
    }
    return name + " (" + reason + ")";
}

}  // namespace norvaly::platform
