// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/dos/dostext.h"

namespace {
// The upper half of the code page, 0x80 to 0xFF, as the host shows it.
const char32_t upperHalf[128] = {
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Á',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U'\u00A0',
};
} // namespace

// The inverse of codePointOf: ASCII passes straight through, anything else is searched for in the
// table. A caller must tell two zeros apart: code point 0 itself, and a character the code page
// lacks.
uint8_t codePageByte(uint32_t codePoint) {
    if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
    // The position gives the byte: é stands at index 2, so it becomes 0x82.
    for (int i = 0; i < 128; ++i)
        if (upperHalf[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    return 0;
}

// Each byte has a code point, and no two share one, so codePageByte gives the same byte back. 0xFF
// reaches the last entry, index 127.
uint32_t codePointOf(uint8_t dosByte) {
    return dosByte < 0x80 ? dosByte : static_cast<uint32_t>(upperHalf[dosByte - 0x80]);
}
