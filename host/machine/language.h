// SPDX-License-Identifier: GPL-2.0-or-later
// The language of the screens, as a setting of the machine: "hu" (the
// default, as the original) or "en", case-insensitive. The back ends read it
// (ZUMMARIX_LANGUAGE for the window, the runner and the converter, --language
// for the runner and the converter, ?lang= for the page) and hand it to the
// program (program/dos/language.h); LANG and LC_* never switch it.
#pragma once
#include <string_view>

#include "program/dos/language.h"

// The language a setting names; false when it names none (`language` left).
bool parseLanguage(std::string_view setting, Language& language);

inline constexpr const char* languageChoices = "hu or en";

// No setting leaves the language as it is; one that names none is one line on
// stderr, "zummarix: WHERE must be hu or en, not ...", and leaves it too.
// True unless the setting named none.
bool chooseLanguage(const char* setting, const char* where);
