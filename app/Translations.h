#pragma once
// The program's texts in the user's language: the languages the environment asks for, and the
// translators (the program's own and Qt's) installed for the first of them that Norvaly speaks.
// English is the source language: with no match, or with the C locale, nothing is installed.
#include <QTranslator>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norvaly {

// In the order gettext gives them: each entry of LANGUAGE (a colon-separated list), then the first
// set of LC_ALL, LC_MESSAGES and LANG. Encodings and modifiers are dropped ("de_DE.UTF-8@euro" gives
// "de_DE"); "C" and "POSIX" stand for English and end the list there.
std::vector<std::string> UserLanguages(const std::function<std::string(const char* name)>& environment);

// The folders that may hold the program's .qm files: "translations/" beside the program (a build or
// an unpacked copy), then share/norvaly/translations/ of the prefix it is installed under.
std::vector<std::string> TranslationFolders(const std::string& programDirectory);

class Translations {
  public:
    // Installs into the application the translation of the first language that has one.
    Translations(const std::vector<std::string>& languages, const std::vector<std::string>& folders);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    const std::string& Language() const { return language_; }  // empty: English

  private:
    std::vector<std::unique_ptr<QTranslator>> installed_;
    std::string language_;
};

}  // namespace norvaly
