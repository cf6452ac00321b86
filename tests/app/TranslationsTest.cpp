// Which language the environment asks for, in gettext's order.
#include "app/Translations.h"

#include <gtest/gtest.h>

#include <map>

namespace norvaly {
namespace {

// Runs UserLanguages against small maps that stand in for the environment, then compares the
// folders TranslationFolders derives from a program path. Both tests compare whole vectors, so
// order counts as much as content.
TEST(UserLanguages, FollowGettextsOrder) {
    struct Case {
        std::map<std::string, std::string> Env;
        std::vector<std::string> Expected;
    };
    // LC_ALL beats LC_MESSAGES, which beats LANG. LANGUAGE entries come before that locale, and
    // empty ones are skipped.
    const std::vector<Case> cases{
        {{}, {}},
        {{{"LANG", "de_DE.UTF-8"}}, {"de_DE"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr_FR"}},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR"}, {"LC_ALL", "es_ES.UTF-8@euro"}}, {"es_ES"}},
        {{{"LANGUAGE", "de"}, {"LANG", "C.UTF-8"}}, {"de", "en"}},
        {{{"LANGUAGE", "pt_BR:es:de"}, {"LANG", "fr_FR.UTF-8"}}, {"pt_BR", "es", "de", "fr_FR"}},
        {{{"LANGUAGE", "fr::de"}}, {"fr", "de"}},
        {{{"LANGUAGE", "C:de"}}, {"en"}},  // English first: English it is
        {{{"LANG", "POSIX"}}, {"en"}},
    };
    for (const auto& c : cases) {
        // An unset name reads as an empty string, just like a variable set to nothing.
        const auto env = [&c](const char* name) {
            const auto it = c.Env.find(name);
            return it == c.Env.end() ? std::string() : it->second;
        };
        std::string described;
        for (const auto& [k, v] : c.Env) {
            described += k + "=" + v + " ";
        }
        EXPECT_EQ(UserLanguages(env), c.Expected) << described;
    }
}

TEST(TranslationFolders, BesideTheProgramThenUnderItsPrefix) {
    // The second path keeps its "../.." unresolved; from /usr/lib/norvaly/ it leads to
    // /usr/share/norvaly/translations/.
    EXPECT_EQ(TranslationFolders("/usr/lib/norvaly/"),
              (std::vector<std::string>{"/usr/lib/norvaly/translations/",
                                        "/usr/lib/norvaly/../../share/norvaly/translations/"}));
}

}  // namespace
}  // namespace norvaly
