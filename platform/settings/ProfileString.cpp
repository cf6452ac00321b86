#include "platform/settings/ProfileString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/core/RegularFile.h"
#include "platform/core/WriteAll.h"

namespace norvaly::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

// Hand-edited files quote values that hold blanks; the quotes are not part of the value.
std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    auto inner = trimmed.substr(1);
    const auto close = inner.find(']');
    if (close != std::string_view::npos) {
        inner = inner.substr(0, close);
    }
    return Trim(inner);
}

struct KeyValue {
    std::string_view Key;
    std::string_view Value;
};

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{Trim(line.substr(0, eq)), Unquote(Trim(line.substr(eq + 1)))};
}

// Lines [Begin, End) of the first section with the given name; Begin is the header line.
struct SectionRange {
    std::size_t Begin;
    std::size_t End;
};

std::optional<SectionRange> FindSection(const std::vector<std::string_view>& lines,
                                        std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || !EqualsIgnoreCase(*name, section)) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionName(lines[end])) {
            ++end;
        }
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string_view>& lines, SectionRange range,
                                   std::string_view key) {
    for (std::size_t i = range.Begin + 1; i < range.End; ++i) {
        const auto kv = SplitKeyValue(lines[i]);
        if (kv && EqualsIgnoreCase(kv->Key, key)) {
            return i;
        }
    }
    return std::nullopt;
}

bool HasLineBreakOrNul(std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

std::uint32_t CopyCut(std::string_view value, std::span<char> buffer) {
    if (buffer.empty()) {
        return 0;
    }
    const std::size_t count = std::min(value.size(), buffer.size() - 1);
    std::copy_n(value.begin(), count, buffer.begin());
    buffer[count] = '\0';
    return static_cast<std::uint32_t>(count);
}

// The file a path names after following symbolic links in its last component, so that a linked
// settings file (dotfiles) is written where it lives and the link stays.
std::optional<std::string> FollowLinks(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) == target.size()) {
            errno = ENAMETOOLONG;
            return std::nullopt;
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') {
            const auto slash = path.find_last_of('/');
            next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
        }
        path = std::move(next);
    }
    errno = ELOOP;
    return std::nullopt;
}

int OpenNewTemp(const std::string& temp, mode_t mode) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(temp.c_str(), flags, mode);
    // Left by an earlier process that had our number and did not finish; a directory stays.
    if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) {
        fd = ::open(temp.c_str(), flags, mode);
    }
    return fd;
}

}  // namespace

ProfileText::ProfileText() : storage_(std::make_unique<Storage>()) {}

ProfileText ProfileText::Parse(std::string data) {
    ProfileText text;
    text.storage_->Data = std::move(data);
    std::string_view rest = text.storage_->Data;
    if (rest.starts_with(kByteOrderMark)) {
        text.byteOrderMark_ = true;
        rest.remove_prefix(kByteOrderMark.size());
    }
    bool firstLine = true;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const bool terminated = end != std::string_view::npos;
        auto line = rest.substr(0, terminated ? end : rest.size());
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) {
            line.remove_suffix(1);
        }
        if (firstLine && terminated) {
            text.lineEnd_ = crlf ? "\r\n" : "\n";
            firstLine = false;
        }
        text.lines_.push_back(line);
        rest.remove_prefix(terminated ? end + 1 : rest.size());
    }
    return text;
}

std::optional<std::string_view> ProfileText::Find(std::string_view section, std::string_view key) const {
    if (const auto range = FindSection(lines_, section)) {
        if (const auto line = FindKey(lines_, *range, key)) {
            return SplitKeyValue(lines_[*line])->Value;
        }
    }
    return std::nullopt;
}

std::uint32_t ProfileText::Read(std::string_view section, std::string_view key, std::string_view defaultValue,
                                std::span<char> buffer) const {
    return CopyCut(Find(section, key).value_or(defaultValue), buffer);
}

bool ProfileText::Set(std::string_view section, std::string_view key, std::string_view value) {
    if (!CanWrite(section, key, value)) {
        return false;
    }
    auto& added = storage_->Added;
    const std::string_view entry = added.emplace_back(std::string(key) + "=" + std::string(value));
    if (const auto range = FindSection(lines_, section)) {
        if (const auto line = FindKey(lines_, *range, key)) {
            lines_[*line] = entry;
        } else {
            // After the section's last non-blank line, so blank separators stay below it.
            std::size_t at = range->End;
            while (at > range->Begin + 1 && Trim(lines_[at - 1]).empty()) {
                --at;
            }
            lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), entry);
        }
    } else {
        lines_.push_back(added.emplace_back("[" + std::string(section) + "]"));
        lines_.push_back(entry);
    }
    return true;
}

std::string ProfileText::Serialize() const {
    std::size_t size = byteOrderMark_ ? kByteOrderMark.size() : 0;
    for (const auto line : lines_) {
        size += line.size() + lineEnd_.size();
    }
    std::string data;
    data.reserve(size);
    if (byteOrderMark_) {
        data += kByteOrderMark;
    }
    for (const auto line : lines_) {
        data += line;
        data += lineEnd_;
    }
    return data;
}

bool CanWrite(std::string_view section, std::string_view key, std::string_view value) {
    return !HasLineBreakOrNul(section) && !HasLineBreakOrNul(key) && !HasLineBreakOrNul(value) &&
           section.find(']') == section.npos && key.find('=') == key.npos && !Trim(key).starts_with('[');
}

LoadedProfile LoadProfileFile(const std::string& fileName) {
    FileText file = ReadRegularFile(fileName, kMaxProfileFileBytes);
    LoadedProfile result;
    switch (file.State) {
    case FileReadState::Read:
        result.State = ProfileFileState::Loaded;
        result.Text = ProfileText::Parse(std::move(file.Text));
        break;
    case FileReadState::Missing:
        result.State = ProfileFileState::Missing;
        break;
    case FileReadState::Unreadable:
        result.State = ProfileFileState::Unreadable;
        break;
    }
    return result;
}

bool ReplaceProfileFile(const std::string& fileName, std::string_view data) {
    const auto target = FollowLinks(fileName);
    if (!target) {
        return false;
    }
    struct stat old {};
    const bool exists = ::stat(target->c_str(), &old) == 0;
    if (!exists && errno != ENOENT) {
        return false;
    }
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            errno = EINVAL;
            return false;
        }
        // The rename would replace a read-only file; root passes the access check, so a file
        // without any write permission counts as read-only for everyone.
        if ((old.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
        if (::faccessat(AT_FDCWD, target->c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
    }
    const std::string temp = ProfileTempFileName(*target);
    // A new file gets 0666 less the umask from open itself; an existing file's mode is set below.
    const int fd = OpenNewTemp(temp, exists ? 0600 : 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, data) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), target->c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

std::string ProfileTempFileName(const std::string& fileName) {
    // One name per process: two programs saving at once never write into each other's file.
    return fileName + "." + std::to_string(::getpid()) + ".tmp";
}

std::uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                      std::string_view defaultValue, std::span<char> buffer,
                                      const std::string& fileName) {
    if (buffer.empty()) {
        return 0;
    }
    const auto loaded = LoadProfileFile(fileName);
    return loaded.Text.Read(section, key, defaultValue, buffer);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    if (!CanWrite(section, key, value)) {
        errno = EINVAL;
        return false;
    }
    auto loaded = LoadProfileFile(fileName);
    if (loaded.State == ProfileFileState::Unreadable) {
        errno = EACCES;
        return false;
    }
    loaded.Text.Set(section, key, value);
    return ReplaceProfileFile(fileName, loaded.Text.Serialize());
}

}  // namespace norvaly::platform
