// Sequential reading of a text file held in memory, with the two reads the
// program's files use: the field read and the line read.
//
// Line ends LF, CRLF (and a lone CR) are accepted and a final line without a
// line end is read; a UTF-8 byte order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ge {

class TextReader {
 public:
  explicit TextReader(std::string_view bytes);

  // True when nothing is left to read.
  bool eof() const;

  // Field read: skips leading blanks; a field in double quotes runs to the
  // closing quote (what follows up to the comma or line end is dropped);
  // otherwise the text up to the next comma or line end, trailing blanks
  // removed. The next read starts after that comma or line end.
  std::string readField();

  // Field read for a number in a count list: as readField, but a blank also
  // ends the field (blanks, commas and line ends separate numbers in any mix).
  std::string readNumberField();

  // Line read: the rest of the current line, without its line end.
  std::string readLine();

  // 1-based number of the line the next read starts on.
  std::size_t lineNumber() const { return line_; }

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

}  // namespace ge
