// The command line: which argument lists start the program, which talk to it, which are refused.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvaly {
namespace {

// One row of the table. The last two members have defaults, so a row that is accepted without a
// duration can leave them out. ErrorPart is looked up only when Action is Refused, and an empty
// one would match whatever the error says, so a refused row has to name its text.
struct Case {
    std::vector<std::string_view> Arguments;
    CommandAction Action;
    std::uint32_t PauseSeconds = 0;
    std::string ErrorPart = {};
};

// Passes the vector on as pointer and length. An empty vector becomes a span of length zero, which
// is the argument list that starts the program.
Command Parse(const std::vector<std::string_view>& arguments) {
    return ParseCommandLine(std::span<const std::string_view>(arguments.data(), arguments.size()));
}

TEST(CommandLineTest, ArgumentListsGiveTheirAction) {
    using enum CommandAction;
    // Durations are expected in seconds: 1h30m is 3600 + 1800 = 5400, the same as 90m. The limit
    // itself is accepted, so 24h and 1440m both give 86400, while 24h1m is refused. A bare number,
    // a repeated unit or minutes before hours is refused too.
    const std::vector<Case> cases = {
        {{}, Start},
        {{"--show"}, Show},
        {{"--pause", "90m"}, Pause, 5400},
        {{"--pause=2h"}, Pause, 7200},
        {{"--pause", "1h30m"}, Pause, 5400},
        {{"--pause", "24h"}, Pause, 86400},
        {{"--pause", "1440m"}, Pause, 86400},
        {{"--resume"}, Resume},
        {{"--status"}, Status},
        {{"--quit"}, Quit},
        {{"--help"}, Help},
        {{"-h"}, Help},
        {{"--version"}, Version},
        // Nothing else may start the program: a typo or a toolkit option is refused.
        {{"--hepl"}, Refused, 0, "unknown option '--hepl'"},
        {{"-platform", "offscreen"}, Refused, 0, "unknown option '-platform'"},
        {{"-display", ":9"}, Refused, 0, "unknown option"},
        {{"show"}, Refused, 0, "unexpected argument 'show'"},
        {{""}, Refused, 0, "unexpected argument ''"},
        {{"-"}, Refused, 0, "unknown option '-'"},
        {{"--"}, Refused, 0, "unknown option '--'"},
        {{"--show", "--quit"}, Refused, 0, "one option at a time"},
        {{"--help", "--help"}, Refused, 0, "one option at a time"},
        {{"--status", "extra"}, Refused, 0, "unexpected argument 'extra'"},
        {{"--quit=now"}, Refused, 0, "'--quit' takes no value"},
        {{"--pause"}, Refused, 0, "--pause needs a duration"},
        {{"--pause", "--show"}, Refused, 0, "'--show' is not a duration"},
        {{"--pause="}, Refused, 0, "'' is not a duration"},
        {{"--pause", "90"}, Refused, 0, "'90' is not a duration"},
        {{"--pause", "0m"}, Refused, 0, "is not a duration"},
        {{"--pause", "25h"}, Refused, 0, "up to 24h"},
        {{"--pause", "24h1m"}, Refused, 0, "up to 24h"},
        {{"--pause", "99999999999999999999h"}, Refused, 0, "is not a duration"},
        {{"--pause", "30m1h"}, Refused, 0, "is not a duration"},
        {{"--pause", "1h1h"}, Refused, 0, "is not a duration"},
        {{"--pause", "h"}, Refused, 0, "is not a duration"},
        {{"--pause", "1d"}, Refused, 0, "is not a duration"},
        {{"--pause", " 1h"}, Refused, 0, "is not a duration"},
        {{"--pause", "-1h"}, Refused, 0, "is not a duration"},
        {{"--pause", "\x1b[2J"}, Refused, 0, "'?[2J' is not a duration"},
    };
    for (const Case& c : cases) {
        // Brackets keep blanks and empty arguments visible in a failure: a single empty argument
        // shows as [], no argument at all as nothing, and a leading blank as [--pause][ 1h].
        std::string shown;
        for (std::string_view a : c.Arguments) {
            shown += "[" + std::string(a) + "]";
        }
        const Command command = Parse(c.Arguments);
        EXPECT_EQ(command.Action, c.Action) << shown;
        // Compared on each row, so a refused duration has to leave the seconds at 0 and not at
        // some half-parsed value.
        EXPECT_EQ(command.PauseSeconds, c.PauseSeconds) << shown;
        if (c.Action == CommandAction::Refused) {
            EXPECT_NE(command.Error.find(c.ErrorPart), std::string::npos) << shown << ": " << command.Error;
            EXPECT_TRUE(command.Error.starts_with("norvaly: ")) << command.Error;
            // Together with the row holding an escape byte, which must come back as '?', this
            // keeps the message to a single plain line on a terminal.
            EXPECT_EQ(command.Error.find('\n'), std::string::npos) << "one line: " << command.Error;
        } else {
            EXPECT_EQ(command.Error, "") << shown;
        }
    }
}

TEST(CommandLineTest, AnErrorShowsALongArgumentCutShort) {
    const std::string longArgument = "--" + std::string(5000, 'x');
    const Command command = Parse({longArgument});
    // Has to stop the test here: an accepted argument would leave a short or empty error, and the
    // length check below would pass without having tested anything.
    ASSERT_EQ(command.Action, CommandAction::Refused);
    // The argument is 5002 characters long, so the bound holds only if the message carries a
    // shortened form of it, prefix included.
    EXPECT_LT(command.Error.size(), 120u);
}

TEST(CommandLineTest, TheHelpListsEveryOptionTheParserTakes) {
    const std::string help = HelpText();
    // This list is kept by hand. An option added to the parser is not noticed here until it is
    // added to the list as well.
    for (const char* option :
         {"--show", "--pause DURATION", "--resume", "--status", "--quit", "-h, --help", "--version"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(VersionText().starts_with("Norvaly "));
}

}  // namespace
}  // namespace norvaly
