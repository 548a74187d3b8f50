// The caption tables of the seven interface languages and the switch between
// them. Languages: 1 Hungarian, 2 English, 3 Portuguese, 4 Swahili,
// 5 Spanish, 6 Russian, 7 Arabic (the last two in Latin transliteration).
#pragma once

#include <string>

#include "program/shell/session.h"

namespace ge {

inline constexpr int kLanguages = 7;
inline constexpr int kCaptionRows = 32;

// Row `row` (0..31) of the caption table of language `lang` (1..7), stored
// exactly as the operator sees it, trailing blanks included. Row 30 is the
// exit question, row 25 is kept but shown nowhere. Empty for a language or
// row outside the tables.
const std::string& caption(int lang, int row);

// The label the file chooser puts before its file pattern, for language
// `lang` (1..7); empty outside 1..7.
const std::string& extlabel(int lang);

// `nyelvvalt`: makes `lang` the current language (`nyelv`) and relabels the
// main window: its menus, its title (`Form1`), `Command10`, `Label3`,
// `Command2`, `Command1`, the four move buttons (the word of row 29 joined
// to its arrows without a blank) and the language menu `nyelvek`.
// A language outside 1..7 changes nothing.
void nyelvvalt(Session& s, int lang);

}  // namespace ge
