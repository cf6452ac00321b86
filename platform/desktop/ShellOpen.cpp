/*
 * Hands a target to xdg-open in a detached process, after ShellTarget has normalised mail links.
 */
#include "platform/desktop/ShellOpen.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cctype>

namespace norvaly::platform {

std::string ShellTarget(const std::string& target) {
    constexpr std::string_view kMailto = "mailto:";
    // The size test guards std::equal, which reads seven characters of target without checking its
    // end.
    if (target.size() >= kMailto.size() &&
        std::equal(kMailto.begin(), kMailto.end(), target.begin(),
                   [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
        // "Mailto: bob" finds index 8 and gives "mailto:bob"; with only blanks left, substr(npos)
        // would throw, so the bare prefix is returned.
        const auto address = target.find_first_not_of(" \t", kMailto.size());
        return std::string(kMailto) + (address == std::string::npos ? std::string() : target.substr(address));
    }
    return target;
}

bool ShellOpen(const std::string& target) {
    // startDetached forks twice, so the handler is never our child and leaves no zombie.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   QStringList{QString::fromLocal8Bit(ShellTarget(target))});
}

}  // namespace norvaly::platform
