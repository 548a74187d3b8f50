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
  static constexpr std::size_t kNoLimit = static_cast<std::size_t>(-1);

  // `maxFieldLength` caps what one read may return, so a hostile file cannot
  // make a read copy an arbitrarily long line; see overlong().
  explicit TextReader(std::string_view bytes, std::size_t maxFieldLength = kNoLimit);

  // True when nothing is left to read.
  bool eof() const;

  // Field read: skips leading blanks; a field in double quotes runs to the
  // closing quote (what follows up to the comma or line end is dropped);
  // otherwise the text up to the next comma or line end, trailing blanks
  // removed. The next read starts after that comma or line end.
  // Blanks are spaces; a tab belongs to the field (tables are split at tabs).
  std::string readField();

  // Field read for a number in a count list: as readField, but a blank (space
  // or tab) also ends the field. Blanks and line ends before a number are
  // skipped, and a run of blanks and line ends holding at most one comma is
  // one separator; two commas with nothing between them give an empty field.
  std::string readNumberField();

  // Line read: the rest of the current line, without its line end.
  std::string readLine();

  // The same three reads without a copy: the text is a view into the bytes
  // given to the constructor and stays valid as long as they do.
  std::string_view readFieldView();
  std::string_view readNumberFieldView();
  std::string_view readLineView();

  // 1-based number of the line the next read starts on.
  std::size_t lineNumber() const { return line_; }

  // 1-based number of the line on which the text of the last read began.
  std::size_t fieldLine() const { return fieldLine_; }

  // True when the last read found the data already at its end (only blanks,
  // or for a number field also line ends, were left): its empty result is no
  // field at all, not an empty field.
  bool pastEnd() const { return pastEnd_; }

  // True when the last read's text was longer than `maxFieldLength`: the
  // result holds only the first `maxFieldLength` characters and the rest of
  // the field was skipped.
  bool overlong() const { return overlong_; }

 private:
  void skipBom();
  void skipSpaces();
  void skipSeparatorRun();
  void skipBlanksAndLineEnds();
  void consumeLineEnd();
  void dropToFieldEnd(bool blankEnds);
  std::string_view readQuoted(bool blankEnds);
  std::string_view keep(std::string_view text);

  std::string_view data_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t fieldLine_ = 1;
  std::size_t maxField_ = kNoLimit;
  bool pastEnd_ = false;
  bool overlong_ = false;
};

}  // namespace ge
