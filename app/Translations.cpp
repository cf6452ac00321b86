/*
 * Turns the environment's language wishes into installed translators. UserLanguages gives the
 * names in order of preference, TranslationFolders the places to look, and the Translations
 * constructor goes through both until a file loads or English is reached. The object must be made
 * after the application object and destroyed before it.
 */
#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <cstdlib>

namespace norvaly {
namespace {

std::string WithoutEncodingAndModifier(const std::string& name) {
    return name.substr(0, name.find_first_of(".@"));
}

bool IsEnglishLocale(const std::string& name) {
    return name == "C" || name == "POSIX";
}

}  // namespace

std::vector<std::string> UserLanguages(const std::function<std::string(const char* name)>& environment) {
    std::vector<std::string> languages;
    // False ends the LANGUAGE loop at an English entry; an empty entry, as in "de::fr", is skipped
    // and the loop goes on.
    const auto add = [&languages](const std::string& entry) {
        const std::string name = WithoutEncodingAndModifier(entry);
        if (IsEnglishLocale(name)) {
            languages.push_back("en");
            return false;
        }
        if (!name.empty()) {
            languages.push_back(name);
        }
        return true;
    };
    const std::string list = environment("LANGUAGE");
    for (std::size_t start = 0; start < list.size();) {
        // The last entry has no colon, so its end is capped at the list's size. For "de:fr" the
        // ends are 2 and 5, and start goes 0, 3, 6, which ends the loop.
        const std::size_t colon = std::min(list.find(':', start), list.size());
        if (!add(list.substr(start, colon - start))) {
            return languages;
        }
        start = colon + 1;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = environment(name);
        if (!value.empty()) {
            add(value);
            break;
        }
    }
    return languages;
}

// The directory needs its trailing slash: "/usr/lib/norvaly/" makes the second folder resolve to
// "/usr/share/norvaly/translations/".
std::vector<std::string> TranslationFolders(const std::string& programDirectory) {
    return {programDirectory + "translations/", programDirectory + "../../share/norvaly/translations/"};
}

Translations::Translations(const std::vector<std::string>& languages,
                           const std::vector<std::string>& folders) {
    for (const std::string& language : languages) {
        // "de_AT" is served by norvaly_de_AT.qm, else norvaly_de.qm.
        std::vector<std::string> names{language};
        if (const auto underscore = language.find('_'); underscore != std::string::npos) {
            names.push_back(language.substr(0, underscore));
        }
        // Each name is tried in all folders before the next. "en_GB" without a file of its own
        // falls back to "en" and ends the search, so "en_GB:de" stays English.
        for (const std::string& name : names) {
            if (name == "en") {
                return;  // the source language
            }
            for (const std::string& folder : folders) {
                auto own = std::make_unique<QTranslator>();
                if (!own->load(QString::fromStdString(folder + "norvaly_" + name + ".qm"))) {
                    continue;
                }
                // Qt keeps only the pointer, so installed_ has to own the translator for as long
                // as it is installed.
                QCoreApplication::installTranslator(own.get());
                installed_.push_back(std::move(own));
                // Qt's own texts (the buttons of message boxes, the file dialog), where installed.
                auto qt = std::make_unique<QTranslator>();
                if (qt->load(QStringLiteral("qtbase_") + QString::fromStdString(name),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
                    QCoreApplication::installTranslator(qt.get());
                    installed_.push_back(std::move(qt));
                }
                language_ = name;
                return;
            }
        }
    }
}

Translations::~Translations() {
    for (const auto& translator : installed_) {
        QCoreApplication::removeTranslator(translator.get());
    }
}

}  // namespace norvaly
