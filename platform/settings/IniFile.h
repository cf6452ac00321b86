#pragma once
// TIniFile: typed reads and writes of one INI file. The file is read once, at the first read or
// write, and later reads answer from that copy: make one TIniFile per load or save.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Exception.h"
#include "platform/settings/ProfileString.h"

namespace norvaly::platform {

// Raised when a write fails ("Unable to write to <full path>"), or when a read finds a file that
// exists but cannot be read ("Unable to read <full path>": not a regular file, too large, or
// not readable for this user).
class EIniFileException : public Exception {
  public:
    using Exception::Exception;
};

class TIniFile {
  public:
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    // A missing file gives every default. Values longer than 2047 bytes come back cut to that length.
    std::string ReadString(std::string_view section, std::string_view ident,
                           std::string_view defaultValue) const;
    // Decimal, or hexadecimal after "0x"/"0X"; `defaultValue` when missing or not a number.
    std::int32_t ReadInteger(std::string_view section, std::string_view ident,
                             std::int32_t defaultValue) const;
    // An integer that is true when nonzero.
    bool ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const;

    // Each write throws EIniFileException when the file cannot be written.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);  // decimal
    void WriteBool(std::string_view section, std::string_view ident, bool value);             // "0" / "1"

  private:
    // The file as read first; throws EIniFileException when it exists but cannot be read.
    ProfileText& Text() const;

    std::string fileName_;
    mutable std::optional<ProfileText> text_;
};

// TMemIniFile: writes of many keys as one replacement of the file. The writes change a copy read at
// the first write; UpdateFile() puts the whole copy in the file's place, so a save is all or nothing.
class TMemIniFile {
  public:
    explicit TMemIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    // Each throws EIniFileException ("Unable to write to <full path>") when the file cannot be read
    // or the names or the value cannot be written; the file is not touched.
    void WriteString(std::string_view section, std::string_view ident, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view ident, std::int32_t value);  // decimal
    void WriteBool(std::string_view section, std::string_view ident, bool value);             // "0" / "1"

    // Replaces the file with the copy; throws EIniFileException when it cannot, leaving the file
    // as it was. Nothing is written when nothing was.
    void UpdateFile();

  private:
    std::string fileName_;
    std::optional<ProfileText> text_;
};

// The integer rule of ReadInteger; false (and `value` untouched) when `text` is not a number.
bool ParseProfileInteger(std::string_view text, std::int32_t& value);

}  // namespace norvaly::platform
