// Number texts as the program reads and writes them: the numeric value of a
// typed text, Format patterns, the general number format, print zones of the
// text result files, and dates.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ge::vb {

// Numeric value of a text: leading blanks (spaces, tabs) skipped, the longest
// leading decimal number (optional sign, digits, one point, optional exponent
// "e"/"E" with its own digits) is taken and the rest ignored; a text with
// nothing readable gives 0. A comma is not a decimal separator ("1,25" reads
// 1); "1e" reads 1. Independent of the C locale. Never fails: a number too
// large for a Double gives the largest finite Double with its sign (where a
// VB runtime stops with an overflow error; isNumber refuses such a text), a
// number too small gives 0.
double val(std::string_view text);

// True when `text` (blanks around it allowed) is entirely one decimal number
// in the form val reads, and that number fits a Double. Used where a
// non-number must be refused with a message.
bool isNumber(std::string_view text);

// The one rule for a number typed into an input box or a text box. `Whole`:
// the text (blanks around it allowed) must be entirely one number that fits
// a Double. `Leading`: a number must start the text (after blanks) and the
// rest is ignored, as val reads it ("1,25" gives 1, "abc" nothing); used
// where the prompt itself asks for a decimal point and callers rely on the
// comma ending the number. Nothing when the text holds no usable number.
enum class TypedNumberRule { Whole, Leading };
std::optional<double> typedNumber(std::string_view text, TypedNumberRule rule);

// Format(value, pattern). Pattern characters: "0" a digit always shown, "#" a
// digit shown only when significant, "." the decimal point (always written
// when the pattern has one: 1 with "#.###" is "1.", 0 is "."), "," between
// digit places turns on grouping by thousands, "," after the last digit place
// of the whole part divides by 1000, "%" multiplies by 100 and is written,
// "e+"/"e-"/"E+"/"E-" followed by digit places gives the scientific form (as
// many whole mantissa digits as the pattern has places there; the exponent
// shows at least one digit, so 0 with "#e+###" is "e+0"), "\x" and "..." are
// literal, any other character is written as it stands (blanks and ";"
// included: sections are not supported). Whole digits beyond the places are
// all written (123456789 with "######0").
//
// Rounding works on the decimal value of the number, never on its binary
// value: the binary value is taken to 15 (Single: 7) significant decimal
// digits, half away from zero, and those digits are then rounded half away
// from zero to the places of the pattern (a Single 2.675, binary
// 2.67499995..., is 2.675000 and gives "2.68" with "0.00"; -2.5 gives "-3"
// with "0"). A value shown as zero has no minus
// sign; otherwise the minus goes before the whole text, literals included.
// An empty pattern gives the general format; a pattern without digit places
// gives its own characters. Infinity and NaN give "inf", "-inf", "nan"
// whatever the pattern.
std::string format(double value, std::string_view pattern);
std::string format(float value, std::string_view pattern);
std::string format(int value, std::string_view pattern);

// General format, as VB's number-to-text conversion (CStr) writes it: the
// value taken to 15 significant digits (Single: 7) as for format, in its
// shortest decimal form without trailing zeros, decimal point ".", no blanks, no leading "+", "0" for either zero. With
// d the decimal exponent of the leading digit after that rounding, the
// exponent form is used when d >= 15 (Single: d >= 7) or d < -4, written as
// mantissa, "E", sign and at least two digits: 1E+15, 1.234568E+07 (Single),
// 1E-05, -1.5E-07; otherwise the plain form: 999999999999999, 0.0001, 0.5
// (with its leading zero). Infinity and NaN give "inf", "-inf", "nan".
std::string general(double value);
std::string general(float value);
std::string general(int value);

// One line written with print zones of 14 columns. `number` writes a
// non-negative number with one leading and one trailing blank, a negative one
// with its minus sign and one trailing blank; `text` writes a text as it is.
// The number is in the general format (an int as written by std::to_string).
// `zone` is the "," separator: to the start of the next zone strictly after
// the current column, so from a zone start (column 0, 14, 28, ...) it moves a
// whole zone on; the ";" separator is simply the next item following
// directly. Columns count characters (UTF-8 code points), not bytes; a text
// holding a line end starts counting again after it.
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

// Date as mm-dd-yyyy and time as hh:mm:ss (tm_mon 0-based, tm_year from 1900).
std::string dateMdy(const std::tm& t);
std::string timeHms(const std::tm& t);

}  // namespace ge::vb
