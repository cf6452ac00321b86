#pragma once
// The bytes a file is named by, from the text Qt shows for it. Qt turns names that are not
// valid in the locale's encoding into text with replacement characters, which
// QFile::encodeName cannot turn back; such a name is looked up in its folder instead.
#include <QString>
#include <string>

namespace norvaly {

// The file system's name of the existing file that Qt shows as `path`; for a path with no
// such file (or more than one file shown alike), QFile::encodeName(path).
std::string FileSystemName(const QString& path);

}  // namespace norvaly
