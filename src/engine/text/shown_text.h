// A piece of a file's text as a message may show it or a result file may
// write it: the file can hold anything, the message box, the command line's
// stderr and the result files must not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ge {

// Length of the well-formed UTF-8 character of more than one byte at the
// start of `t` (no overlong form, surrogate or code point past U+10FFFF), or 0.
std::size_t utf8CharLength(std::string_view t);

// `text` with every control character (tab excepted; the C1 controls
// U+0080..U+009F included) and every byte that is not part of a well-formed
// UTF-8 character replaced by "?", cut after `maxChars` characters with
// "..." appended when something was cut.
std::string shownExcerpt(std::string_view text, std::size_t maxChars = 40);

// `text` as a result file writes it: every control character (tab and line
// ends included) becomes "?" and every byte that is not part of a
// well-formed UTF-8 character is taken as Windows-1250 and written as that
// character in UTF-8 (U+FFFD for the five bytes the code page leaves
// undefined). So a name from a file cannot end a line, forge another, reach
// a terminal as an escape or make the result file invalid UTF-8, and two
// names in the old code page that differ stay different. Nothing is cut.
std::string writtenText(std::string_view text);

// One cell of a semicolon-separated file: writtenText, put in double quotes
// (a quote inside doubled) when it holds a ";" or a quote, as spreadsheets
// read such a cell, so a name cannot shift the columns after it.
std::string spreadsheetCell(std::string_view text);

}  // namespace ge
