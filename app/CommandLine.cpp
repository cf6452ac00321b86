/*
 * Turns the argument texts into one Command value by matching each against a fixed table and
 * reading the duration that belongs to a pause. The scan stops at the first argument it cannot
 * accept and returns the refusal as a value too, with its message in Error; nothing is printed and
 * no process exits here, so the caller decides what happens next. The results depend on the
 * arguments alone, since no state is kept between calls. The help and version texts are built here
 * as well and returned to the caller for printing.
 */
#include "app/CommandLine.h"

#include <array>
#include <utility>

#include "app/ProductInfo.h"

namespace norvaly {

namespace {

// The size is spelled out: a ninth row does not compile until it is raised, while a missing row
// would leave an empty name paired with Start, which an empty argument would then match.
constexpr std::array<std::pair<std::string_view, CommandAction>, 8> kOptions = {{
    {"--show", CommandAction::Show},
    {"--pause", CommandAction::Pause},
    {"--resume", CommandAction::Resume},
    {"--status", CommandAction::Status},
    {"--quit", CommandAction::Quit},
    {"--help", CommandAction::Help},
    {"-h", CommandAction::Help},
    {"--version", CommandAction::Version},
}};

// Each refusal in the parser is built here, so they share the prefix and the pointer to the help,
// and PauseSeconds is back at 0 whatever was parsed before.
Command Refuse(std::string why) {
    return {CommandAction::Refused, 0, "norvaly: " + std::move(why) + " (see norvaly --help)"};
}

// What a user may paste back into a message: printable ASCII, cut short.
std::string Shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 40)) {
        out += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    if (text.size() > 40) {
        out += "...";
    }
    return out;
}

}  // namespace

// Reads number and unit pairs from left to right, hours before minutes and each unit at most once.
// "1h30m" adds 1 * 3600 and 30 * 60 to give 5400; "30m1h" and "1h1h" give 0. "0m" is well formed
// but also ends as 0, so callers cannot tell it from a malformed text.
std::uint32_t ParsePauseDuration(std::string_view text) {
    std::uint64_t total = 0;
    bool hadHours = false, hadMinutes = false;
    std::size_t i = 0;
    if (text.empty()) {
        return 0;
    }
    while (i < text.size()) {
        std::uint64_t value = 0;
        const std::size_t digitsFrom = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
            // Checked after each digit, so value never passes 864009 and a very long row of digits
            // cannot overflow it.
            if (value > kLongestPauseSeconds) {
                return 0;
            }
            ++i;
        }
        // Returning at the end of the text also keeps the read of the unit below in range: "90"
        // stops here.
        if (i == digitsFrom || i == text.size()) {
            return 0;  // a unit without a number, or a number without a unit
        }
        const char unit = text[i++];
        if (unit == 'h' && !hadHours && !hadMinutes) {
            hadHours = true;
            total += value * 3600;
        } else if (unit == 'm' && !hadMinutes) {
            hadMinutes = true;
            total += value * 60;
        } else {
            return 0;
        }
        // The sum needs its own check: "24h" is exactly 86400 and passes, "24h1m" is 86460 and
        // does not. It also keeps the narrowing cast at the end lossless.
        if (total > kLongestPauseSeconds) {
            return 0;
        }
    }
    return static_cast<std::uint32_t>(total);
}

// No arguments leave the default Command, whose action is Start.
Command ParseCommandLine(std::span<const std::string_view> arguments) {
    Command command;
    bool chosen = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string_view argument = arguments[i];
        std::string_view value;
        bool valueAttached = false;
        // Only long options are split, at the first "=": "--pause=90m" becomes "--pause" and
        // "90m", while "-h=1" stays whole and is refused as unknown.
        if (const auto equals = argument.find('=');
            argument.starts_with("--") && equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
            argument = argument.substr(0, equals);
            valueAttached = true;
        }
        // Refused doubles as the mark for "not found"; this works because no row of the table maps
        // to it.
        CommandAction action = CommandAction::Refused;
        for (const auto& [name, what] : kOptions) {
            if (argument == name) {
                action = what;
            }
        }
        if (action == CommandAction::Refused) {
            if (argument.starts_with("-")) {
                return Refuse("unknown option '" + Shown(arguments[i]) + "'");
            }
            return Refuse("unexpected argument '" + Shown(arguments[i]) + "'");
        }
        // Repeating the same option is refused too, as in "--show --show".
        if (chosen) {
            return Refuse("one option at a time");
        }
        chosen = true;
        command.Action = action;
        if (action != CommandAction::Pause) {
            if (valueAttached) {
                return Refuse("'" + std::string(argument) + "' takes no value");
            }
            continue;
        }
        // An attached but empty value, "--pause=", counts as given: it fails as a duration instead
        // of taking the next argument.
        if (!valueAttached) {
            if (i + 1 >= arguments.size()) {
                return Refuse("--pause needs a duration such as 90m or 2h");
            }
            // The increment makes the loop skip the value. Whatever follows is taken as the
            // duration, so "--pause --quit" is refused for its duration and does not quit
            // anything.
            value = arguments[++i];
        }
        command.PauseSeconds = ParsePauseDuration(value);
        if (command.PauseSeconds == 0) {
            return Refuse("'" + Shown(value) + "' is not a duration such as 90m, 2h or 1h30m, up to 24h");
        }
    }
    return command;
}

// Written by hand, apart from the option table: a new option, another longest pause or another
// exit status has to be changed here as well.
std::string HelpText() {
    return "Usage: norvaly [OPTION]\n"
           "Switch the computer off when you have left it.\n"
           "\n"
           "With no option, Norvaly starts, or the running Norvaly shows its settings window.\n"
           "One Norvaly runs per user and display, whichever installed copy is started;\n"
           "a newer version takes over from an older one that is running.\n"
           "\n"
           "  --show              show the settings window (starts Norvaly if it is not running)\n"
           "  --pause DURATION    do not power off for DURATION: 90m, 2h, 1h30m, up to 24h\n"
           "                      (starts Norvaly paused if it is not running); not kept\n"
           "                      over a restart\n"
           "  --resume            end the pause\n"
           "  --status            print the period, idle time, hold-off and pause of the\n"
           "                      running Norvaly; exit status 1 if it is not running\n"
           "  --quit              end the running Norvaly\n"
           "  -h, --help          print this help and exit\n"
           "  --version           print the version and exit\n"
           "\n"
           "Exit status: 0 done, 1 Norvaly is not running (or cannot be reached),\n"
           "2 the command line was not understood.\n";
}

std::string VersionText() {
    return std::string(kProductName) + " " + kProductVersion + "\n";
}

}  // namespace norvaly
