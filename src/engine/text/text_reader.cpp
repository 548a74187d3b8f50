#include "engine/text/text_reader.h"

#include <array>

namespace ge {

namespace {

// Character classes by table: the scans below test one byte per step.
enum : unsigned char { kBlank = 1, kLineEnd = 2, kComma = 4 };
constexpr std::array<unsigned char, 256> kClass = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = kBlank;
  t['\n'] = t['\r'] = kLineEnd;
  t[','] = kComma;
  return t;
}();

unsigned char classOf(char c) { return kClass[static_cast<unsigned char>(c)]; }

// Index of the first character at or after `from` of a class in `mask`, or
// the size when there is none.
std::size_t scanTo(std::string_view d, std::size_t from, unsigned char mask) {
  const char* p = d.data() + from;
  const char* const end = d.data() + d.size();
  while (p != end && !(classOf(*p) & mask)) ++p;
  return static_cast<std::size_t>(p - d.data());
}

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
  skipBlanksAndLineEnds();
  if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
}

void TextReader::skipBlanksAndLineEnds() {
  const char* const base = data_.data();
  const char* const end = base + data_.size();
  const char* p = base + pos_;
  while (p != end) {
    const unsigned char k = classOf(*p);
    if (k == kBlank) {
      ++p;
    } else if (k == kLineEnd) {
      if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
      ++p;
      ++line_;
    } else {
      break;
    }
  }
  pos_ = static_cast<std::size_t>(p - base);
}

// After a closing quote the rest of the field is dropped.
void TextReader::dropToFieldEnd(bool blankEnds) {
  pos_ = scanTo(data_, pos_, static_cast<unsigned char>(kComma | kLineEnd | (blankEnds ? kBlank : 0)));
}

std::string_view TextReader::readQuoted(bool blankEnds) {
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

std::string_view TextReader::keep(std::string_view text) {
  if (text.size() > maxField_) {
    overlong_ = true;
    text = text.substr(0, maxField_);
  }
  return text;
}

std::string_view TextReader::readFieldView() {
  overlong_ = false;
  pastEnd_ = false;
  skipSpaces();
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  std::string_view out;
  if (data_[pos_] == '"') {
    out = readQuoted(false);
  } else {
    const std::size_t start = pos_;
    pos_ = scanTo(data_, pos_, kComma | kLineEnd);
    std::size_t end = pos_;
    while (end > start && data_[end - 1] == ' ') --end;
    out = keep(data_.substr(start, end - start));
  }
  if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
  else consumeLineEnd();
  return out;
}

std::string_view TextReader::readNumberFieldView() {
  overlong_ = false;
  pastEnd_ = false;
  // Blanks and line ends before a number are not fields of their own.
  if (pos_ < data_.size() && classOf(data_[pos_]) & (kBlank | kLineEnd)) skipBlanksAndLineEnds();
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  if (data_[pos_] == '"') {
    const std::string_view quotedText = readQuoted(true);
    skipSeparatorRun();
    return quotedText;
  }
  const std::size_t start = pos_;
  const std::size_t stop = scanTo(data_, pos_, kComma | kLineEnd | kBlank);
  const std::string_view out = keep(data_.substr(start, stop - start));
  // A comma right after the number is the whole separator (the usual case);
  // anything else goes through the general separator rule.
  pos_ = stop;
  if (pos_ < data_.size() && data_[pos_] == ',') ++pos_;
  else skipSeparatorRun();
  return out;
}

std::string_view TextReader::readLineView() {
  overlong_ = false;
  pastEnd_ = false;
  fieldLine_ = line_;
  if (eof()) {
    pastEnd_ = true;
    return {};
  }
  const std::size_t start = pos_;
  pos_ = scanTo(data_, pos_, kLineEnd);
  std::string_view out = keep(data_.substr(start, pos_ - start));
  consumeLineEnd();
  return out;
}

std::string TextReader::readField() { return std::string(readFieldView()); }
std::string TextReader::readNumberField() { return std::string(readNumberFieldView()); }
std::string TextReader::readLine() { return std::string(readLineView()); }

}  // namespace ge
