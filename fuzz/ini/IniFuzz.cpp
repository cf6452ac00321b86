// libFuzzer target over the settings file's reader and writer. From one input it takes a section, a
// key, a value, a buffer size and the file's text, and checks:
// - a read copies at most the buffer's size less one byte, NUL-terminated, into a buffer of exactly
//   that size (ASan sees any byte beyond it), and gives the found value or the default;
// - what is written back reads as the text it came from;
// - a value written and read back is the value, for names and values the format can hold (no blanks
//   at either end, no pair of surrounding quotes), and no other key changes;
// - a write the format refuses changes nothing, and a write to a read-only file leaves it as it was.
// The text is parsed in memory; the file checks use one small file in a directory of this process.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/settings/ProfileString.h"

namespace {

using norvaly::platform::ProfileText;

constexpr std::string_view kBlanks = " \t\r\v\f";

bool Trimmed(std::string_view s) {
    return s.empty() || (kBlanks.find(s.front()) == kBlanks.npos && kBlanks.find(s.back()) == kBlanks.npos);
}

bool Quoted(std::string_view s) {
    return s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front();
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// A private directory for the file checks, removed when the process ends normally (scripts/fuzz.sh
// removes it after a crash).
class ScratchDir {
  public:
    ScratchDir() {
        // In memory where there is a tmpfs: a disk makes every fsync of the write path slow.
        const std::filesystem::path base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path();
        path_ = base / ("norvaly-inifuzz-" + std::to_string(::getpid()));
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);  // left by an earlier process with our number
        Check(std::filesystem::create_directory(path_, ec) && !ec);
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File() const { return (path_ / "config.ini").string(); }

  private:
    std::filesystem::path path_;
};

std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void CheckRead(const ProfileText& text, std::string_view section, std::string_view key, std::size_t size) {
    const std::string_view fallback = "default";
    const auto found = text.Find(section, key);
    const std::string_view expected = found.value_or(fallback);
    const auto buffer = std::make_unique<char[]>(size == 0 ? 1 : size);  // exactly `size` bytes
    const std::uint32_t n = text.Read(section, key, fallback, std::span<char>(buffer.get(), size));
    if (size == 0) {
        Check(n == 0);
        return;
    }
    Check(n <= size - 1 && buffer[n] == '\0');
    Check(n == std::min(expected.size(), size - 1));
    Check(std::string_view(buffer.get(), n) == expected.substr(0, n));
}

void CheckWrite(ProfileText& text, std::string_view section, std::string_view key, std::string_view value,
                std::string_view otherSection, std::string_view otherKey) {
    const std::string before = text.Serialize();
    const auto otherBefore = text.Find(otherSection, otherKey);
    const std::string otherValue(otherBefore.value_or(""));
    if (!text.Set(section, key, value)) {
        Check(!norvaly::platform::CanWrite(section, key, value));
        Check(text.Serialize() == before);
        return;
    }
    const std::string after = text.Serialize();
    const ProfileText reread = ProfileText::Parse(after);
    // Names with blanks at an end are written as given and read trimmed: another name.
    const bool namesHold = Trimmed(section) && Trimmed(key);
    if (namesHold && Trimmed(value) && !Quoted(value)) {
        const auto back = reread.Find(section, key);
        Check(back && *back == value);
    }
    const bool sameKey = SameIgnoringCase(section, otherSection) && SameIgnoringCase(key, otherKey);
    if (namesHold && !sameKey) {
        const auto otherAfter = reread.Find(otherSection, otherKey);
        Check(otherAfter.has_value() == otherBefore.has_value());
        Check(!otherAfter || *otherAfter == otherValue);
    }
}

// Through the file: a refused or read-only write leaves the bytes as they were; a write to a
// writable file reads back as the in-memory write does.
void CheckFile(const std::string& data, std::string_view section, std::string_view key,
               std::string_view value) {
    using namespace norvaly::platform;
    static const ScratchDir dir;
    const std::string file = dir.File();
    ::unlink(file.c_str());
    { std::ofstream(file, std::ios::binary) << data; }
    Check(::chmod(file.c_str(), 0444) == 0);
    Check(!WritePrivateProfileString(section, key, value, file));
    Check(ReadAll(file) == data);

    Check(::chmod(file.c_str(), 0644) == 0);
    ProfileText expected = ProfileText::Parse(data);
    const bool accepted = expected.Set(section, key, value);
    Check(WritePrivateProfileString(section, key, value, file) == accepted);
    Check(ReadAll(file) == (accepted ? expected.Serialize() : data));
    Check(!std::filesystem::exists(ProfileTempFileName(file)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const std::string section = input.ConsumeRandomLengthString(32);
    const std::string key = input.ConsumeRandomLengthString(32);
    const std::string value = input.ConsumeRandomLengthString(300);
    const std::string otherSection = input.ConsumeRandomLengthString(32);
    const std::string otherKey = input.ConsumeRandomLengthString(32);
    const auto bufferSize = input.ConsumeIntegralInRange<std::size_t>(0, 2048);
    const bool throughFile = input.ConsumeIntegralInRange<int>(0, 15) == 0;
    std::string text = input.ConsumeRemainingBytesAsString();

    ProfileText parsed = ProfileText::Parse(text);
    // Writing the text back may change line ends, never what a key reads.
    const ProfileText reparsed = ProfileText::Parse(parsed.Serialize());
    Check(reparsed.Find(section, key) == parsed.Find(section, key));
    Check(reparsed.Find(otherSection, otherKey) == parsed.Find(otherSection, otherKey));
    CheckRead(parsed, section, key, bufferSize);
    CheckRead(parsed, otherSection, otherKey, bufferSize);
    CheckWrite(parsed, section, key, value, otherSection, otherKey);
    CheckRead(parsed, section, key, bufferSize);
    if (throughFile && text.size() <= norvaly::platform::kMaxProfileFileBytes) {
        CheckFile(text, section, key, value);
    }
    return 0;
}
