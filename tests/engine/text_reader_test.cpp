#include "engine/text/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ge {
namespace {

// A sequence of reads over one input: 'F' field, 'N' number field, 'L' line.
struct ReadCase {
  const char* name;
  std::string input;
  std::string reads;
  std::vector<std::string> expected;
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) { return os << c.name; }

class TextReaderReads : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TextReaderReads, GiveTheExpectedTextsThenEnd) {
  const ReadCase& c = GetParam();
  TextReader r(c.input);
  std::vector<std::string> got;
  for (char op : c.reads) {
    if (op == 'F') got.push_back(r.readField());
    else if (op == 'N') got.push_back(r.readNumberField());
    else got.push_back(r.readLine());
  }
  EXPECT_EQ(got, c.expected);
  EXPECT_TRUE(r.eof());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReaderReads,
    ::testing::Values(
        ReadCase{"LfLines", "a\nb\n", "LL", {"a", "b"}},
        ReadCase{"CrLfLines", "a\r\nb\r\n", "LL", {"a", "b"}},
        ReadCase{"LoneCrLines", "a\rb\r", "LL", {"a", "b"}},
        ReadCase{"FinalLineWithoutEnd", "a\r\nlast", "LL", {"a", "last"}},
        ReadCase{"EmptyLinesAreLines", "\n\r\n\rx", "LLLL", {"", "", "", "x"}},
        ReadCase{"LineKeepsCommasAndBlanks", " a, b \n", "L", {" a, b "}},
        ReadCase{"BomSkipped", "\xEF\xBB\xBF<<PMCA SPECTRUM>>\r\n", "F", {"<<PMCA SPECTRUM>>"}},
        ReadCase{"FieldLosesOuterBlanks", " 30832 \r\n<<END>> \r\n", "FF", {"30832", "<<END>>"}},
        ReadCase{"FieldEndsAtComma", "a, b ,c\n", "FFF", {"a", "b", "c"}},
        ReadCase{"EmptyFields", ",,\n", "FFF", {"", "", ""}},
        ReadCase{"EmptyLineIsEmptyField", "\n5\n", "FF", {"", "5"}},
        ReadCase{"QuotedFieldKeepsCommaAndBlanks", "\" x, y \" dropped,z\n", "FF", {" x, y ", "z"}},
        ReadCase{"QuotedFieldSpansLines", "\"a\nb\",c", "FF", {"a\nb", "c"}},
        ReadCase{"UnclosedQuoteRunsToEnd", "\"abc", "F", {"abc"}},
        ReadCase{"TabBelongsToField", "1\t2\t3 \n", "F", {"1\t2\t3"}},
        ReadCase{"FieldThenRestOfLine", "a,b c\nd", "FLL", {"a", "b c", "d"}},
        ReadCase{"HeaderFieldThenLines", "<<PMCA SPECTRUM>>\r\nTAG - x\r\n", "FL",
                 {"<<PMCA SPECTRUM>>", "TAG - x"}},
        ReadCase{"NumbersAnySeparatorMix", "5 1,2\r\n 3 ,4\r\n\r\n5", "NNNNNN", {"5", "1", "2", "3", "4", "5"}},
        ReadCase{"NumbersTabSeparated", "1\t2\t\t3", "NNN", {"1", "2", "3"}},
        ReadCase{"NumbersTwoCommasGiveEmptyField", "1,,2", "NNN", {"1", "", "2"}},
        ReadCase{"NumbersCommaAcrossLineEnd", "1,\n2\n,3", "NNN", {"1", "2", "3"}},
        ReadCase{"NumbersLeadingComma", ",7", "NN", {"", "7"}},
        ReadCase{"NumberQuoted", "\"12\" ,3", "NN", {"12", "3"}}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST(TextReader, PastEndTellsAMissingFieldFromAnEmptyOne) {
  TextReader r("1,,\n  \n");
  EXPECT_EQ(r.readNumberField(), "1");
  EXPECT_FALSE(r.pastEnd());
  EXPECT_EQ(r.readNumberField(), "");  // between the two commas
  EXPECT_FALSE(r.pastEnd());
  EXPECT_EQ(r.readNumberField(), "");  // only blanks and line ends left
  EXPECT_TRUE(r.pastEnd());

  TextReader f("x\n");
  f.readField();
  EXPECT_TRUE(f.eof());
  EXPECT_EQ(f.readField(), "");
  EXPECT_TRUE(f.pastEnd());
  EXPECT_EQ(f.readLine(), "");
  EXPECT_TRUE(f.pastEnd());
}

TEST(TextReader, LineNumbersCountEveryKindOfLineEnd) {
  TextReader r("a\r\nb\rc\n\n\n  7\r\n\"q\nq\",9");
  EXPECT_EQ(r.lineNumber(), 1u);
  r.readLine();
  EXPECT_EQ(r.lineNumber(), 2u);
  r.readLine();
  r.readField();
  EXPECT_EQ(r.lineNumber(), 4u);
  EXPECT_EQ(r.readNumberField(), "7");  // skips two empty lines
  EXPECT_EQ(r.fieldLine(), 6u);
  EXPECT_EQ(r.readField(), "q\nq");
  EXPECT_EQ(r.fieldLine(), 7u);
  EXPECT_EQ(r.readField(), "9");
  EXPECT_EQ(r.fieldLine(), 8u);
}

TEST(TextReader, OverlongReadIsCutAndFlaggedAndTheNextReadGoesOn) {
  const std::string longLine(100, 'x');
  const std::string text = longLine + "\n" + longLine + ",ok\n" + "1 " + longLine + " 2\nend";
  TextReader r(text, 10);
  EXPECT_EQ(r.readLine(), std::string(10, 'x'));
  EXPECT_TRUE(r.overlong());
  EXPECT_EQ(r.readField(), std::string(10, 'x'));
  EXPECT_TRUE(r.overlong());
  EXPECT_EQ(r.readField(), "ok");
  EXPECT_FALSE(r.overlong());
  EXPECT_EQ(r.readNumberField(), "1");
  EXPECT_EQ(r.readNumberField(), std::string(10, 'x'));
  EXPECT_TRUE(r.overlong());
  EXPECT_EQ(r.readNumberField(), "2");
  EXPECT_EQ(r.readLine(), "end");
  EXPECT_TRUE(r.eof());
}

}  // namespace
}  // namespace ge
