/*
 * Reads and writes single values of an INI file, going back to the disk on each call. Load turns
 * the file into lines, FindSection and FindKey narrow them down to one line, and SplitKeyValue
 * cuts the value out of it. The writer changes or adds one line in memory, joins the lines again
 * and hands the result to ReplaceFile, which swaps the file by a rename. Reader and writer share
 * the same lookup, so a write changes the very line that a read would answer from.
 */
#include "platform/profile/ProfileString.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace norvaly::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r\v\f";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    // Text of blanks alone has no first character to keep; npos as a start would make substr
    // throw.
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The size test comes first because std::equal reads as many characters from b as a has. Only
    // A to Z are folded ('A' is 65, plus 32 gives 97, 'a'), so the locale plays no part and other
    // bytes must match exactly.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

// The file as lines without their line ends, and the line end it uses.
struct ProfileText {
    std::vector<std::string> Lines;
    // Set by the first terminated line and put after each line on writing; a missing file, or a
    // single line without an end, keeps this default.
    std::string LineEnd = "\n";
};

// Reads the whole file. nullopt when it exists but cannot be read; an empty text when it is missing.
std::optional<ProfileText> Load(const std::string& fileName) {
    ProfileText text;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a directory, so the file cannot exist
        // either.
        if (errno == ENOENT || errno == ENOTDIR) {
            return text;
        }
        return std::nullopt;
    }
    std::string data;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        data.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);

    std::size_t start = 0;
    bool firstLine = true;
    while (start < data.size()) {
        auto end = data.find('\n', start);
        const bool terminated = end != std::string::npos;
        if (!terminated) {
            end = data.size();
        }
        std::string line = data.substr(start, end - start);
        const bool crlf = !line.empty() && line.back() == '\r';
        if (crlf) {
            line.pop_back();
        }
        if (firstLine && terminated) {
            text.LineEnd = crlf ? "\r\n" : "\n";
            firstLine = false;
        }
        text.Lines.push_back(std::move(line));
        // After an unterminated last line this is data.size() + 1, which ends the loop. "a\n"
        // gives one line, not a second empty one.
        start = end + 1;
    }
    return text;
}

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
    const auto trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    auto inner = trimmed.substr(1);
    const auto close = inner.find(']');
    // The closing bracket may be missing, and text after it is ignored: "[Main", "[ Main ] x" and
    // "[Main]" all give "Main".
    if (close != std::string_view::npos) {
        inner = inner.substr(0, close);
    }
    return Trim(inner);
}

// Both views point into the line that was split and are valid only while that string lives
// unchanged.
struct KeyValue {
    std::string_view Key;
    std::string_view Value;
};

std::optional<KeyValue> SplitKeyValue(std::string_view line) {
    // The first '=' splits, so a value may hold more of them: "a = b=c" gives key "a" and value
    // "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    return KeyValue{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Lines [Begin, End) of the first section with the given name; Begin is the header line.
struct SectionRange {
    std::size_t Begin;
    std::size_t End;
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines, std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(lines[i]);
        if (!name || !EqualsIgnoreCase(*name, section)) {
            continue;
        }
        std::size_t end = i + 1;
        // Any header ends the section, even one that repeats its name, so keys under a second
        // section of the same name are not found.
        while (end < lines.size() && !SectionName(lines[end])) {
            ++end;
        }
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, SectionRange range,
                                   std::string_view key) {
    for (std::size_t i = range.Begin + 1; i < range.End; ++i) {
        // The index is returned rather than the value, so that the writer can replace the line in
        // place.
        const auto kv = SplitKeyValue(lines[i]);
        if (kv && EqualsIgnoreCase(kv->Key, key)) {
            return i;
        }
    }
    return std::nullopt;
}

bool HasLineBreakOrNul(std::string_view s) {
    // The length is given because a view built from the bare literal would stop at the NUL and
    // leave it out of the search.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != s.npos;
}

bool WriteAll(int fd, std::string_view data) {
    // write may take fewer bytes than offered; the rest is offered again until nothing is left.
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `data` to a temporary file beside `fileName` and renames it over the file.
bool ReplaceFile(const std::string& fileName, std::string_view data) {
    const std::string temp = ProfileTempFileName(fileName);
    mode_t mode = 0644;
    struct stat old {};
    if (::stat(fileName.c_str(), &old) == 0) {
        // Keeps the permission bits, including setuid, setgid and sticky, and drops the file type
        // that st_mode also carries.
        mode = old.st_mode & 07777;
    }
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        return false;
    }
    // The umask may have narrowed the mode at creation; keep the old file's.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, data) && ::fsync(fd) == 0;
    // close stands on the left so that it runs even after a failed step. fsync has come before the
    // rename, so the new name is not given to data still waiting to reach the disk.
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), fileName.c_str()) != 0) {
        ok = false;
    }
    if (!ok) {
        // unlink may overwrite errno; the caller should see why the save failed, not how the
        // cleanup went.
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace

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
    std::string_view value = defaultValue;
    const auto text = Load(fileName);
    // A file that cannot be read gives the default, just as a missing one does. The value points
    // into text, which therefore has to outlive the copy below.
    if (text) {
        if (const auto range = FindSection(text->Lines, section)) {
            if (const auto line = FindKey(text->Lines, *range, key)) {
                value = SplitKeyValue(text->Lines[*line])->Value;
            }
        }
    }
    // One byte is kept for the NUL: "hello" with a buffer of 4 is stored as "hel" and returns 3.
    const std::size_t count = std::min(value.size(), buffer.size() - 1);
    std::copy_n(value.begin(), count, buffer.begin());
    buffer[count] = '\0';
    return static_cast<std::uint32_t>(count);
}

bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName) {
    // A ']' would end the section name early and a '=' would split the key early, so a later
    // lookup could not find what was written.
    if (HasLineBreakOrNul(section) || HasLineBreakOrNul(key) || HasLineBreakOrNul(value) ||
        section.find(']') != section.npos || key.find('=') != key.npos) {
        errno = EINVAL;
        return false;
    }
    auto text = Load(fileName);
    // Going on with an unreadable file as if it were empty would replace its whole content with
    // this one key.
    if (!text) {
        return false;
    }
    auto& lines = text->Lines;
    std::string entry = std::string(key) + "=" + std::string(value);
    if (const auto range = FindSection(lines, section)) {
        if (const auto line = FindKey(lines, *range, key)) {
            lines[*line] = std::move(entry);
        } else {
            // After the section's last non-blank line, so blank separators stay below it.
            std::size_t at = range->End;
            // With "[a]", "x=1", "" and then "[b]", End is 3 and the new line goes in at 2, above
            // the blank. The lower bound keeps it under the header when the section holds nothing
            // but blanks.
            while (at > range->Begin + 1 && Trim(lines[at - 1]).empty()) {
                --at;
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
        }
    } else {
        // A missing file takes this path too, and ends up with just these two lines.
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::move(entry));
    }
    std::string data;
    for (const auto& line : lines) {
        data += line;
        data += text->LineEnd;
    }
    return ReplaceFile(fileName, data);
}

}  // namespace norvaly::platform
