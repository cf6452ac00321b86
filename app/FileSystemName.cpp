#include "app/FileSystemName.h"

#include <dirent.h>
#include <sys/stat.h>
#include <QFile>
#include <QStringList>

#include <memory>

namespace norvaly {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The one entry of `folder` that Qt shows as `shown`, or "" when there is none or more than one.
std::string EntryShownAs(const std::string& folder, const QString& shown) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                  ::closedir);
    if (!dir) {
        return {};
    }
    std::string found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (QFile::decodeName(entry->d_name) == shown) {
            found = entry->d_name;
            ++matches;
        }
    }
    return matches == 1 ? found : std::string();
}

}  // namespace

std::string FileSystemName(const QString& path) {
    std::string encoded = QFile::encodeName(path).toStdString();
    if (encoded.empty() || Exists(encoded) || !path.contains(QChar::ReplacementCharacter)) {
        return encoded;
    }
    // Component by component: only the ones Qt could not show need looking up.
    std::string resolved;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (i == 0 && part.isEmpty()) {
            continue;  // an absolute path: `resolved` is "" for the root
        }
        const std::string folder = i == 0 ? std::string() : (resolved.empty() ? std::string("/") : resolved);
        const std::string prefix = i == 0 ? std::string() : resolved + "/";
        std::string name = QFile::encodeName(part).toStdString();
        if (part.contains(QChar::ReplacementCharacter) && !Exists(prefix + name)) {
            name = EntryShownAs(folder, part);
            if (name.empty()) {
                return encoded;
            }
        }
        resolved = prefix + name;
    }
    return resolved;
}

}  // namespace norvaly
