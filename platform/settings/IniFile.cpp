/*
 * Gives typed access to an INI file through a ProfileText copy that is loaded when first needed.
 * Integers and booleans travel as strings, so reads end in ReadString and writes in WriteString.
 * TIniFile replaces the file at each write, while TMemIniFile gathers its writes in the copy until
 * UpdateFile is called. Failures surface as EIniFileException.
 */
#include "platform/settings/IniFile.h"

#include <array>
#include <charconv>
#include <limits>

#include "platform/settings/ProfileString.h"

namespace norvaly::platform {

bool ParseProfileInteger(std::string_view text, std::int32_t& value) {
    // A bare "0x" falls through to the decimal rule, which refuses it at the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Up to 32 bits of hexadecimal; the top bit makes it negative.
        std::uint32_t bits = 0;
        const auto digits = text.substr(2);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
        if (ec != std::errc{} || end != digits.data() + digits.size()) {
            return false;
        }
        // "0xFFFFFFFF" becomes -1; a ninth significant digit is out of range and was refused
        // above.
        value = static_cast<std::int32_t>(bits);
        return true;
    }
    auto digits = text;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);  // from_chars takes '-' but not '+'
        // Without this test "+-5" would be read as -5, since the sign left over is one from_chars
        // takes.
        if (!digits.empty() && digits.front() == '-') {
            return false;
        }
    }
    std::int32_t parsed = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, 10);
    // The whole text must be a number that fits: "12a" stops early and "2147483648" is out of
    // range. value is set only after this test.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty()) {
        return false;
    }
    value = parsed;
    return true;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
    std::array<char, 2048> buffer{};
    const auto count = Text().Read(section, ident, defaultValue, buffer);
    return std::string(buffer.data(), count);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t defaultValue) const {
    std::int32_t value = 0;
    return ParseProfileInteger(ReadString(section, ident, ""), value) ? value : defaultValue;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    // The default goes through as 1 or 0, so text that is not a number, such as "true", gives the
    // default.
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

ProfileText& TIniFile::Text() const {
    // Filled on the first call and reused after that; text_ is mutable so that the const reads can
    // do this.
    if (!text_) {
        auto loaded = LoadProfileFile(fileName_);
        if (loaded.State == ProfileFileState::Unreadable) {
            throw EIniFileException("Unable to read " + fileName_);
        }
        text_ = std::move(loaded.Text);
    }
    return *text_;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    ProfileText* text = nullptr;
    // A write has to read the file first, so a failure there is reported as the failed write the
    // caller asked for.
    try {
        text = &Text();
    } catch (const EIniFileException&) {
        throw EIniFileException("Unable to write to " + fileName_);
    }
    if (!text->Set(section, ident, value) || !ReplaceProfileFile(fileName_, text->Serialize())) {
        text_.reset();  // the file may differ from the copy now; read it again next time
        throw EIniFileException("Unable to write to " + fileName_);
    }
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
    // The file is read only once; later writes add to the same copy, and the disk is not looked at
    // again.
    if (!text_) {
        auto loaded = LoadProfileFile(fileName_);
        if (fileName_.empty() || loaded.State == ProfileFileState::Unreadable) {
            throw EIniFileException("Unable to write to " + fileName_);
        }
        text_ = std::move(loaded.Text);
    }
    if (!text_->Set(section, ident, value)) {
        throw EIniFileException("Unable to write to " + fileName_);
    }
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

void TMemIniFile::UpdateFile() {
    // Without a copy there is nothing to save. The copy is kept afterwards, so further writes
    // build on it and a failed update can be tried again.
    if (text_ && !ReplaceProfileFile(fileName_, text_->Serialize())) {
        throw EIniFileException("Unable to write to " + fileName_);
    }
}

}  // namespace norvaly::platform
