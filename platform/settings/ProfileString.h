#pragma once
// The profile-string functions: one value of an INI file, read or written by section and key,
// and ProfileText, one INI file parsed once, so that a load or a save reads the file only once.
//
// Sections and keys match without regard to letter case, values are trimmed of blanks and lose
// one pair of matching surrounding quotes ("..." or '...'), and the first matching section and
// key win. A UTF-8 byte-order mark at the start of the file is skipped and written back.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvaly::platform {

// Larger files are not settings files: they are treated as unreadable instead of being parsed.
inline constexpr std::size_t kMaxProfileFileBytes = std::size_t{1} << 20;

class ProfileText {
  public:
    ProfileText();
    static ProfileText Parse(std::string data);

    // The value of `key` in the first section named `section`, or nullopt when either is missing.
    std::optional<std::string_view> Find(std::string_view section, std::string_view key) const;

    // Copies the value, or `defaultValue` when it is missing, into `buffer`, cut to
    // buffer.size() - 1 bytes and NUL-terminated; returns the bytes copied, without the NUL.
    std::uint32_t Read(std::string_view section, std::string_view key, std::string_view defaultValue,
                       std::span<char> buffer) const;

    // Sets `key` = `value` in `section`, adding the section or the key where they are missing;
    // every other line stays as it was. False, and nothing changed, when a name or the value
    // cannot be written as one line that reads back as that key (see CanWrite).
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // The whole file: every line ended with the line end of its first line.
    std::string Serialize() const;

  private:
    struct Storage {
        std::string Data;
        std::deque<std::string> Added;  // lines written since the parse; a deque keeps them in place
    };
    // Line views point into the storage, which stays put when the text is moved.
    std::unique_ptr<Storage> storage_;
    std::vector<std::string_view> lines_;
    std::string_view lineEnd_ = "\n";
    bool byteOrderMark_ = false;
};

// False when `section`, `key` or `value` holds a line break or a NUL (it would split the line and
// make keys of its own), the section a ']', or the key a '=' or a leading '[' (a section header).
bool CanWrite(std::string_view section, std::string_view key, std::string_view value);

enum class ProfileFileState { Loaded, Missing, Unreadable };

struct LoadedProfile {
    ProfileFileState State = ProfileFileState::Missing;
    ProfileText Text;  // empty unless Loaded
};

// Reads the file once. Only a regular file of at most kMaxProfileFileBytes is read; it is opened
// without blocking, so a FIFO or a device in its place is Unreadable instead of a hang. A missing
// file (or a missing directory on its path) is Missing.
LoadedProfile LoadProfileFile(const std::string& fileName);

// Replaces the file's content with `data`: the new content goes to a temporary file beside the
// file (beside the final target when `fileName` is a symbolic link) and is renamed over it, so a
// failed write leaves the old file whole. A file that is read-only, for its owner's permissions or
// because it has no write permission at all, is not replaced. An existing file keeps its mode; a
// new one gets 0666 less the umask. False, with errno set, when nothing was written.
bool ReplaceProfileFile(const std::string& fileName, std::string_view data);

// Copies the value of `key` in `section`, or `defaultValue` when the file, the section or the
// key is missing or the file cannot be read, into `buffer`, cut to buffer.size() - 1 bytes and
// NUL-terminated. Returns the number of bytes copied, without the NUL.
std::uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                      std::string_view defaultValue, std::span<char> buffer,
                                      const std::string& fileName);

// Sets `key` = `value` in `section` of the file (ProfileText::Set, then ReplaceProfileFile).
// Returns false when the file could not be read or written, or when CanWrite refuses the names or
// the value.
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName);

// The temporary file a write of `fileName` goes through, in the same directory.
std::string ProfileTempFileName(const std::string& fileName);

}  // namespace norvaly::platform
