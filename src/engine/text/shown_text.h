// A piece of a file's text as a message may show it: the file can hold
// anything, the message box and the command line's stderr must not.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ge {

// `text` with every control character (tab excepted) and every byte that is
// not part of a well-formed UTF-8 character replaced by "?", cut after
// `maxChars` characters with "..." appended when something was cut.
std::string shownExcerpt(std::string_view text, std::size_t maxChars = 40);

}  // namespace ge
