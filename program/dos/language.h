// SPDX-License-Identifier: GPL-2.0-or-later
// The language of the screens: Hungarian, as the original's, unless the back
// end hands over another (a setting of the machine, as the period machine is
// handed over in timing.h). The program's texts stay Hungarian in the source;
// shown() gives each in the chosen language, from tables the build makes of
// the catalogues in po/ (docs/FAITHFUL.md, "English on request").
#pragma once
#include <cstddef>

#include "program/dos/dostext.h"

enum class Language : unsigned char { hungarian, english };

Language programLanguage();
void setProgramLanguage(Language language);

// The text shown for one of the program's Hungarian texts: in Hungarian the
// very same pointer. A text the catalogue lacks stops the build, never the run;
// one that is not the program's own comes back as it is.
const char* shownText(const char* hungarian);
// A temporary's text lives to the end of the full expression: use it there.
template <std::size_t N> const char* shown(const DosText<N>& text) { return shownText(text.c_str()); }

// One pair of the tables the build makes (texttables.cpp in the build folder):
// a Hungarian text and its translation, both in the code page.
struct TextPair {
    const char* hungarian;
    const char* translated;
};
extern const TextPair englishTexts[];
extern const std::size_t englishTextsCount;
