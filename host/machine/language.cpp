// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/machine/language.h"
#include <cstdio>
#include <strings.h>

// Turns a two-letter setting into a language and, through chooseLanguage, makes it the program's,
// with a refusal going to stderr.
bool parseLanguage(std::string_view setting, Language& language) {
    // The size test comes first: "hun" fails, and strncasecmp never reads past a view without a
    // terminator.
    auto is = [&](const char* name) { return setting.size() == 2 && strncasecmp(setting.data(), name, 2) == 0; };
    if (is("hu")) language = Language::hungarian;
    else if (is("en")) language = Language::english;
    else return false;
    return true;
}

bool chooseLanguage(const char* setting, const char* where) {
    if (!setting || !*setting) return true;
    Language language;
    if (!parseLanguage(setting, language)) {
        std::fprintf(stderr, "zummarix: %s must be %s, not %s\n", where, languageChoices, setting);
        return false;
    }
    setProgramLanguage(language);
    return true;
}
