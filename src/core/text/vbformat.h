// Number texts as the program reads and writes them: the numeric value of a
// typed text, Format patterns, the general number format, print zones of the
// text result files, and dates.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace ge::vb {

// Numeric value of a text: leading blanks skipped, the longest leading decimal
// number (optional sign, digits, one point, optional exponent) is taken and the
// rest ignored; a text with nothing readable gives 0. A comma is not a decimal
// separator ("1,25" reads 1).
double val(std::string_view text);

// True when `text` (blanks around it allowed) is entirely one decimal number.
// Used where a non-number must be refused with a message.
bool isNumber(std::string_view text);

// Format(value, pattern). Pattern characters: "0" a digit always shown, "#" a
// digit shown only when significant, "." the decimal point, "," between digit
// places turns on grouping by thousands, "%" multiplies by 100 and is written,
// "e+"/"e-"/"E+"/"E-" scientific form, any other character is written as it
// stands (blanks included). Rounds half away from zero on the decimal value of
// the number: a Double taken to 15 significant digits, a Single to 7. A value
// that rounds to zero is written without a minus sign.
std::string format(double value, std::string_view pattern);
std::string format(float value, std::string_view pattern);

// General format: the shortest ordinary decimal form, at most 15 significant
// digits for a Double and 7 for a Single, exponent only when needed (1E+16,
// 1E-05), decimal point ".", no blanks.
std::string general(double value);
std::string general(float value);

// One line written with print zones of 14 columns. `number` writes a
// non-negative number with one leading and one trailing blank, a negative one
// with its minus sign and one trailing blank; `text` writes a text as it is.
// `zone` is the "," separator: to the start of the next zone after the
// current column (a whole zone on when already at a zone start);
// the ";" separator is simply the next item following directly.
class PrintLine {
 public:
  PrintLine& number(double value);
  PrintLine& number(float value);
  PrintLine& number(int value);
  PrintLine& text(std::string_view s);
  PrintLine& zone();
  const std::string& str() const { return line_; }

 private:
  std::string line_;
  std::size_t column_ = 0;  // characters written, in display columns
};

// Date as mm-dd-yyyy and time as hh:mm:ss.
std::string dateMdy(const std::tm& t);
std::string timeHms(const std::tm& t);

}  // namespace ge::vb
