#pragma once
// The profile-string functions: one value of an INI file, read or written by section and key.
//
// Sections and keys match without regard to letter case, values are trimmed of blanks, and the
// first matching section and key win. Every call opens the file anew.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norvaly::platform {

// Copies the value of `key` in `section`, or `defaultValue` when the file, the section or the
// key is missing, into `buffer`, cut to buffer.size() - 1 bytes and NUL-terminated.
// Returns the number of bytes copied, without the NUL.
std::uint32_t GetPrivateProfileString(std::string_view section, std::string_view key,
                                      std::string_view defaultValue, std::span<char> buffer,
                                      const std::string& fileName);

// Sets `key` = `value` in `section`, adding the section or the key where they are missing;
// every other line of the file stays as it was. The new file is written beside the old one
// and renamed over it, so a failed write leaves the old file whole. Returns false when the
// file could not be written, or when a name or the value holds a line break or a NUL (it
// would split the line and make keys of its own).
bool WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                               const std::string& fileName);

// The temporary file a write of `fileName` goes through, in the same directory.
std::string ProfileTempFileName(const std::string& fileName);

}  // namespace norvaly::platform
