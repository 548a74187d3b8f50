#include "engine/files/format_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ge {
namespace {

// Every lookup of the program goes through these rows: each must be findable
// by its format, its type word and its pattern, and say the same in all three.
TEST(FormatTable, EveryRowIsFoundByFormatNameAndExtension) {
  std::set<std::string> names;
  for (const SpectrumFileFormat& f : spectrumFileFormats()) {
    EXPECT_EQ(f.name, formatName(f.format));
    EXPECT_TRUE(names.insert(std::string(f.name)).second) << "two rows named " << f.name;
    EXPECT_EQ(findFormat(f.format), &f);
    EXPECT_EQ(findFormatByName(f.name), &f);
    ASSERT_TRUE(f.pattern.starts_with("*.")) << f.pattern;
    EXPECT_EQ(findFormatByPath("/d/x" + std::string(f.pattern.substr(1))), &f);
    EXPECT_NE(f.read, nullptr);
  }
}

TEST(FormatTable, TheChooserListsTheProgramsThreeTypesInItsOrder) {
  std::string items;
  for (const SpectrumFileFormat& f : spectrumFileFormats())
    if (f.inChooser) items += std::string(f.pattern) + " ";
  EXPECT_EQ(items, "*.spm *.mca *.xds ");
}

struct PathCase {
  const char* path;
  const char* name;  // empty: no row
};

TEST(FormatTable, ExtensionsMatchInAnyCaseAndOnlyInTheFileName) {
  for (const PathCase& c : {PathCase{"a.MCA", "mca"}, PathCase{"b.Spm", "spm"}, PathCase{"/x.y/c.xds", "xds"},
                            PathCase{"/d.mca/noext", ""}, PathCase{"plain", ""}, PathCase{"a.mca.bak", ""},
                            PathCase{"a.txt", ""}}) {
    const SpectrumFileFormat* f = findFormatByPath(c.path);
    EXPECT_EQ(f ? std::string(f->name) : std::string(), c.name) << c.path;
  }
}

}  // namespace
}  // namespace ge
