// SPDX-License-Identifier: GPL-2.0-or-later
// The wording of the title screen and of the farewell, in the DOS code page.
#pragma once
#include "program/dos/dostext.h"

// Title screen: under the frames in the black strip, and in the lower panel.
// text: title screen, the credits line under the frames
constexpr auto creditsLine = dos("ZUMMARIX v2.50 * szerkesztö program 8 bites hangmintákhoz * írta: VIRKA-LAB");
// text: title screen (stroked font) and farewell, the banner
constexpr auto bannerLine = dos("A VIRKA-LAB programja: vágja, keverje, formálja hangjait kedvére");
constexpr auto titleName = dos("      Z U M M A R I X");    // text: none, the name
constexpr auto titleVersion = dos("         - v2.50 -   "); // text: none, the version

// Farewell, after the thanks: the maker's notice and, after the goodbye and
// the banner, the two closing lines.
// text: farewell, the thanks
constexpr auto farewellThanks = dos("Köszönjük a program használatát.");
// text: farewell, the maker's notice, first line
constexpr auto makersNotice1 = dos("A ZUMMARIX a VIRKA-LAB szabadon terjeszthetö programja");
// text: farewell, the maker's notice, second line
constexpr auto makersNotice2 = dos("Másolja és adja tovább, de kérjük, változatlanul!");
// text: farewell, the maker's notice, third line
constexpr auto makersNotice3 = dos("Észrevételeit, ötleteit örömmel fogadja a VIRKA-LAB csapata.");
constexpr auto farewellGoodbye = dos("Viszlát . . ."); // text: farewell, the goodbye
// text: farewell, first closing line
constexpr auto closingLine1 = dos("Jó munkát és sok szép hangot kíván: a VIRKA-LAB!");
// text: farewell, second closing line
constexpr auto closingLine2 = dos("Viszontlátásra a következö verzióig!");

// The screen places and the farewell's layout count characters exactly.
static_assert(creditsLine.size() == 75);
static_assert(bannerLine.size() == 64);
static_assert(titleName.size() == 21 && titleVersion.size() == 21);
static_assert(farewellThanks.size() == 32 && farewellGoodbye.size() == 13);
static_assert(makersNotice1.size() == 54 && makersNotice2.size() == 49 && makersNotice3.size() == 60);
static_assert(closingLine1.size() == 48 && closingLine2.size() == 36);
