// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/language.h"

#include <cstring>

namespace {
Language chosen = Language::hungarian;
} // namespace

Language programLanguage() { return chosen; }

void setProgramLanguage(Language language) { chosen = language; }

// By the words, not by an address: the same text written in two places is one
// entry of the catalogue. Some fifty pairs, looked through when a screen is drawn.
const char* shownText(const char* hungarian) {
    if (chosen == Language::hungarian || hungarian == nullptr) return hungarian;
    for (std::size_t i = 0; i < englishTextsCount; ++i)
        if (std::strcmp(englishTexts[i].hungarian, hungarian) == 0) return englishTexts[i].translated;
    return hungarian;
}
