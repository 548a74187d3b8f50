#include "text/text_reader.h"

namespace ge {

namespace {

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Line ends inside a text: LF, CRLF and a lone CR each count once.
std::size_t countLineEnds(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++n;
    else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++n;
  }
  return n;
}

}  // namespace

TextReader::TextReader(std::string_view bytes, std::size_t maxFieldLength)
    : data_(bytes), maxField_(maxFieldLength) {
  skipBom();
}

bool TextReader::eof() const { return pos_ >= data_.size(); }

void TextReader::skipBom() {
  if (data_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void TextReader::skipSpaces() {
  while (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
}

void TextReader::consumeLineEnd() {
  if (pos_ >= data_.size()) return;
  if (data_[pos_] == '\r') {
    ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
    ++line_;
  } else if (data_[pos_] == '\n') {
    ++pos_;
    ++line_;
  }
}

// Between two numbers any mix of blanks and line ends is one separator, and so
// is such a run holding one comma; a second comma starts an empty field.
void TextReader::skipSeparatorRun() {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (isBlank(c)) ++pos_;
    else if (isLineEnd(c)) consumeLineEnd();
    else break;
  }
  if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
}

// After a closing quote the rest of the field is dropped.
void TextReader::dropToFieldEnd(bool blankEnds) {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == ',' || isLineEnd(c) || (blankEnds && isBlank(c))) break;
    ++pos_;
  }
}

std::string TextReader::readQuoted(bool blankEnds) {
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  std::size_t end = data_.find('"', start);
  if (end == std::string_view::npos) end = data_.size();
  const std::string_view text = data_.substr(start, end - start);
  line_ += countLineEnds(text);
  pos_ = end < data_.size() ? end + 1 : end;
  dropToFieldEnd(blankEnds);
  return keep(text);
}

std::string TextReader::keep(std::string_view text) {
  if (text.size() > maxField_) {
    overlong_ = true;
    text = text.substr(0, maxField_);
  }
  return std::string(text);
}

std::string TextReader::readField() {
  overlong_ = false;
  pastEnd_ = false;
  skipSpaces();
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  std::string out;
  if (data_[pos_] == '"') {
    out = readQuoted(false);
  } else {
    const std::size_t start = pos_;
    while (pos_ < data_.size() && data_[pos_] != ',' && !isLineEnd(data_[pos_])) ++pos_;
    std::size_t end = pos_;
    while (end > start && data_[end - 1] == ' ') --end;
    out = keep(data_.substr(start, end - start));
  }
  if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
  else consumeLineEnd();
  return out;
}

std::string TextReader::readNumberField() {
  overlong_ = false;
  pastEnd_ = false;
  // Blanks and line ends before a number are not fields of their own.
  while (pos_ < data_.size() && (isBlank(data_[pos_]) || isLineEnd(data_[pos_]))) {
    if (isLineEnd(data_[pos_])) consumeLineEnd();
    else ++pos_;
  }
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  std::string out;
  if (data_[pos_] == '"') {
    out = readQuoted(true);
  } else {
    const std::size_t start = pos_;
    dropToFieldEnd(true);
    out = keep(data_.substr(start, pos_ - start));
  }
  skipSeparatorRun();
  return out;
}

std::string TextReader::readLine() {
  overlong_ = false;
  pastEnd_ = false;
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  const std::size_t start = pos_;
  while (pos_ < data_.size() && !isLineEnd(data_[pos_])) ++pos_;
  std::string out = keep(data_.substr(start, pos_ - start));
  consumeLineEnd();
  return out;
}

}  // namespace ge
