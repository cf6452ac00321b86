#pragma once
// The program's command line: what a start is asked to do. Only the options the help text lists
// are taken; anything else is refused before the program could start, so a typo never arms it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace norvaly {

enum class CommandAction {
    Start,    // no option: start, or bring the running one's window forward
    Show,     // --show
    Pause,    // --pause DURATION
    Resume,   // --resume
    Status,   // --status
    Quit,     // --quit
    Help,     // --help, -h
    Version,  // --version
    Refused,  // anything else: Error says why
};

struct Command {
    CommandAction Action = CommandAction::Start;
    std::uint32_t PauseSeconds = 0;  // --pause only
    std::string Error;               // Refused only: one line, no newline

    bool operator==(const Command&) const = default;
};

// The arguments after the program's name.
Command ParseCommandLine(std::span<const std::string_view> arguments);

// "90m", "2h", "1h30m" -> seconds; 0 when the text is not such a duration or is longer than a day.
std::uint32_t ParsePauseDuration(std::string_view text);

// What --help and --version print (each ends with a newline).
std::string HelpText();
std::string VersionText();

// The longest pause a command may ask for: longer than a day is what the period's "Never" is for.
inline constexpr std::uint32_t kLongestPauseSeconds = 24 * 60 * 60;

// The exit status of a refused command line.
inline constexpr int kUsageExitCode = 2;

}  // namespace norvaly
