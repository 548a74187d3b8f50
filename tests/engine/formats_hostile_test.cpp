// Malformed and hostile files, per format: each is refused with one message
// that names the line (text) or the byte (binary) at fault, and nothing is
// read past what the caps allow.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/formats/extra_formats.h"
#include "engine/formats/format_readers.h"
#include "test_files.h"

namespace ge {
namespace {

std::string sample(const std::string& name) {
  return testing::slurp(std::string(GAMMAEVAL_TEST_DATA) + "/formats/" + name);
}

void putU16(std::string& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

void putU32(std::string& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putF32(std::string& b, std::size_t at, float f) {
  uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  putU32(b, at, v);
}

std::string repeated(const std::string& piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string lines(const std::string& first, const std::string& each, std::size_t n) {
  return first + repeated(each, n);
}

struct Hostile {
  const char* name;
  SpectrumFormat format;
  std::function<std::string()> bytes;
  std::size_t line;     // expected line (0 for binary files and whole-file problems)
  const char* problem;  // expected message, exactly
  int spectrumIndex = 0;
};

const std::string kSpeHead = "$SPEC_ID:\nT\n$MEAS_TIM:\n10 12\n";

const Hostile kCases[] = {
    // ---- SPE
    {"spe_range_beyond_cap", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 30000\n1\n"; }, 6,
     "channel range \"0 30000\" is not within 0 to 29999 (at most 30000 channels)"},
    {"spe_data_cut_short", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 3\n1\n2\n"; }, 0,
     "$DATA: ends after 2 of 4 counts"},
    {"spe_data_cut_by_next_block", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 3\n1\n2\n$ROI:\n0\n"; }, 9,
     "$DATA: ends after 2 of 4 counts"},
    {"spe_more_counts_than_range", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 1\n1\n2\n3\n"; }, 9,
     "$DATA: holds more counts than its channel range"},
    {"spe_negative_time", SpectrumFormat::Spe, [] { return "$MEAS_TIM:\n-5 10\n$DATA:\n0 0\n1\n"; }, 2,
     "live time -5 s is negative"},
    {"spe_absurd_time", SpectrumFormat::Spe, [] { return "$MEAS_TIM:\n5 1e12\n$DATA:\n0 0\n1\n"; }, 2,
     "real time 1e+12 s is longer than 1e+09 s"},
    {"spe_time_not_numbers", SpectrumFormat::Spe, [] { return "$MEAS_TIM:\n5 ten\n$DATA:\n0 0\n1\n"; }, 2,
     "live and real time \"5 ten\" are not two numbers"},
    {"spe_count_not_number", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 1\n1\nx7\n"; }, 8,
     "count \"x7\" is not a number"},
    {"spe_negative_count", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 1\n1\n-7\n"; }, 8,
     "count \"-7\" is negative"},
    {"spe_huge_count", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 1\n1\n99999999999\n"; }, 8,
     "count \"99999999999\" is larger than 2147483647"},
    {"spe_no_data", SpectrumFormat::Spe, [] { return kSpeHead; }, 0, "file has no $DATA: block"},
    {"spe_text_before_blocks", SpectrumFormat::Spe, [] { return "hello\n$DATA:\n0 0\n1\n"; }, 1,
     "\"hello\" is not an SPE block header such as \"$DATA:\""},
    {"spe_overlong_line", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 0\n" + std::string(70000, '1') + "\n"; },
     7, "line is longer than 65536 characters"},
    {"spe_region_beyond_cap", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 0\n1\n$ROI:\n1\n5 40000\n"; }, 10,
     "region \"5 40000\" is not two channels from 0 to 29999, the first not above the second"},
    {"spe_region_count_lies", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 0\n1\n$ROI:\n999999\n5 6\n"; }, 9,
     "region count \"999999\" does not match the lines after it"},
    {"spe_second_spectrum_asked", SpectrumFormat::Spe, [] { return kSpeHead + "$DATA:\n0 0\n1\n"; }, 0,
     "spectrum index 1 asked for, the file holds 1 spectrum (indexes 0 to 0)", 1},

    // ---- CHN (binary: byte offsets in the text)
    {"chn_truncated_header", SpectrumFormat::Chn, [] { return sample("mendocino.chn").substr(0, 20); }, 0,
     "file of 20 bytes ends inside the 32-byte CHN header"},
    {"chn_counts_past_end", SpectrumFormat::Chn, [] { return sample("mendocino.chn").substr(0, 132); }, 0,
     "file of 132 bytes ends before the last of 8192 counts (needs 32800 bytes)"},
    {"chn_channels_beyond_cap", SpectrumFormat::Chn,
     [] {
       std::string b = sample("mendocino.chn");
       putU16(b, 30, 40000);
       return b;
     },
     0, "channel count 40000 at byte 30 is not between 1 and 30000"},
    {"chn_zero_channels", SpectrumFormat::Chn,
     [] {
       std::string b = sample("mendocino.chn");
       putU16(b, 30, 0);
       return b;
     },
     0, "channel count 0 at byte 30 is not between 1 and 30000"},
    {"chn_count_beyond_int32", SpectrumFormat::Chn,
     [] {
       std::string b = sample("mendocino.chn");
       putU32(b, 32 + 4 * 5, 0xFFFFFFFFu);
       return b;
     },
     0, "count 4294967295 of channel 6 at byte 52 is larger than 2147483647"},
    {"chn_wrong_mark", SpectrumFormat::Chn, [] { return "$SPEC_ID:" + std::string(40, ' '); }, 0,
     "first word is 21284, not the CHN mark -1"},

    // ---- SPC binary
    {"spc_truncated_header", SpectrumFormat::Spc, [] { return sample("alcatraz.spc").substr(0, 50); }, 0,
     "file of 50 bytes ends inside the 128-byte SPC header record"},
    {"spc_channels_beyond_cap", SpectrumFormat::Spc,
     [] {
       std::string b = sample("alcatraz.spc");
       putU16(b, 64, 40000);
       return b;
     },
     0, "channel count 40000 at byte 64 is not between 1 and 30000"},
    {"spc_pointer_cannot_hold_channels", SpectrumFormat::Spc,
     [] {
       std::string b = sample("alcatraz.spc");
       putU16(b, 62, 3);
       return b;
     },
     0, "spectrum pointer 22 with 3 records at byte 60 cannot hold 8192 channels"},
    {"spc_counts_past_end", SpectrumFormat::Spc, [] { return sample("alcatraz.spc").substr(0, 22 * 128); }, 0,
     "file of 2816 bytes ends before the last of 8192 counts starting in record 22"},
    {"spc_negative_time", SpectrumFormat::Spc,
     [] {
       std::string b = sample("alcatraz.spc");
       putF32(b, 90, -5.0f);
       return b;
     },
     0, "real time -5 s at byte 90 is negative"},
    {"spc_time_not_a_number", SpectrumFormat::Spc,
     [] {
       std::string b = sample("alcatraz.spc");
       putU32(b, 94, 0x7FC00000u);
       return b;
     },
     0, "live time at byte 90 is not a number"},

    // ---- SPC text
    {"spc_text_length_beyond_cap", SpectrumFormat::Spc, [] { return "SpectrumName : x\nLength : 40000\n1,2\n"; }, 2,
     "channel count \"40000\" is not between 1 and 30000"},
    {"spc_text_length_mismatch", SpectrumFormat::Spc, [] { return "SpectrumName : x\nLength : 4\n1,2\n3\n"; }, 2,
     "Length says 4 channels, the file holds 3 counts"},
    {"spc_text_time_not_number", SpectrumFormat::Spc, [] { return "SpectrumName : x\nLivetime : soon\n1,2\n"; }, 2,
     "live time \"soon\" is not a number"},
    {"spc_text_too_many_counts", SpectrumFormat::Spc, [] { return "SpectrumName : x\n" + repeated("1,1,1,1,1,1,1,1,1,1\n", 3001); },
     3002, "more than 30000 counts"},
    {"spc_text_garbage_line", SpectrumFormat::Spc, [] { return "SpectrumName : x\nnonsense\n1,2\n"; }, 2,
     "\"nonsense\" is neither \"Key : value\" nor a line of counts"},

    // ---- CNF
    {"cnf_truncated_before_directory", SpectrumFormat::Cnf, [] { return sample("halfmoonbay.cnf").substr(0, 100); }, 0,
     "file of 100 bytes ends before the CNF block directory"},
    {"cnf_counts_past_end", SpectrumFormat::Cnf, [] { return sample("halfmoonbay.cnf").substr(0, 0x28600 + 1000); }, 0,
     "file of 166376 bytes ends before the last of 4096 counts starting at byte 165888"},
    {"cnf_channels_beyond_cap", SpectrumFormat::Cnf,
     [] {
       std::string b = sample("halfmoonbay.cnf");
       putU16(b, 0x28600 + 0x2A, 40000);
       return b;
     },
     0, "channel count 40000 at byte 165418 is not between 1 and 30000"},
    {"cnf_absurd_real_time", SpectrumFormat::Cnf,
     [] {
       // Real time in the years form with the millions flag: 5 million years.
       std::string b = sample("halfmoonbay.cnf");
       const std::size_t t = 0x800 + 0x30 + 726 + 9;
       putU32(b, t, 5);
       b[t + 4] = 1;
       b[t + 5] = 0;
       b[t + 6] = 0;
       b[t + 7] = static_cast<char>(0x80);
       return b;
     },
     0, "real time 1.57788e+14 s at byte 2831 is longer than 1e+09 s"},
    {"cnf_directory_points_past_end", SpectrumFormat::Cnf,
     [] {
       std::string b = sample("halfmoonbay.cnf");
       putU32(b, 0x70 + 10, 0x7FFFFFF0u);
       return b;
     },
     0, "no acquisition block (0x12000) listed in the block directory"},

    // ---- N42
    {"n42_not_xml", SpectrumFormat::N42, [] { return std::string("<RadInstrumentData>\n<Spectrum>\n"); }, 2,
     "XML: Start-end tags mismatch"},
    {"n42_wrong_namespace", SpectrumFormat::N42,
     [] { return std::string("<RadInstrumentData xmlns=\"http://example.org/not-n42\"/>"); }, 0,
     "root element RadInstrumentData is in namespace \"http://example.org/not-n42\", not the N42 namespace "
     "\"http://physics.nist.gov/N42/2011/N42\""},
    {"n42_2006_in_2011_namespace", SpectrumFormat::N42,
     [] { return std::string("<N42InstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"/>"); }, 0,
     "root element N42InstrumentData is in namespace \"http://physics.nist.gov/N42/2011/N42\", not the N42 namespace "
     "\"http://physics.nist.gov/Divisions/Div846/Gp4/ANSIN4242/2005/ANSIN4242\""},
    {"n42_other_root", SpectrumFormat::N42, [] { return std::string("<html><body/></html>"); }, 0,
     "root element \"html\" is neither RadInstrumentData nor N42InstrumentData"},
    {"n42_entity_bomb", SpectrumFormat::N42,
     [] {
       std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
       doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
       for (int i = 2; i <= 9; ++i)
         doc += "<!ENTITY lol" + std::to_string(i) + " \"" + repeated("&lol" + std::to_string(i - 1) + ";", 10) + "\">\n";
       doc += "]>\n<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>\n"
              "<Spectrum><ChannelData>&lol9;</ChannelData></Spectrum></RadMeasurement></RadInstrumentData>\n";
       return doc;
     },
     15, "count \"&lol9;\" is not a number"},
    {"n42_deep_nesting", SpectrumFormat::N42,
     [] {
       return "<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\">" + repeated("<a>", 300000) +
              repeated("</a>", 300000) + "</RadInstrumentData>";
     },
     0, "file holds no Spectrum with ChannelData"},
    {"n42_zero_run_beyond_cap", SpectrumFormat::N42,
     [] {
       return std::string("<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>\n"
                          "<Spectrum>\n<ChannelData compressionCode=\"CountedZeroes\">5 0 40000</ChannelData>"
                          "</Spectrum></RadMeasurement></RadInstrumentData>");
     },
     3, "ChannelData holds more than 30000 channels"},
    {"n42_zero_run_unfinished", SpectrumFormat::N42,
     [] {
       return std::string("<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>\n"
                          "<Spectrum>\n<ChannelData compressionCode=\"CountedZeroes\">5 0</ChannelData>"
                          "</Spectrum></RadMeasurement></RadInstrumentData>");
     },
     3, "ChannelData ends with a 0 that does not say how many zeros it stands for"},
    {"n42_negative_live_time", SpectrumFormat::N42,
     [] {
       return std::string("<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>\n"
                          "<Spectrum>\n<LiveTimeDuration>PT-5S</LiveTimeDuration>\n<ChannelData>1 2</ChannelData>"
                          "</Spectrum></RadMeasurement></RadInstrumentData>");
     },
     2, "live time -5 s is negative"},
    {"n42_bad_duration", SpectrumFormat::N42,
     [] {
       return std::string("<RadInstrumentData xmlns=\"http://physics.nist.gov/N42/2011/N42\"><RadMeasurement>\n"
                          "<Spectrum>\n<LiveTimeDuration>five</LiveTimeDuration>\n<ChannelData>1 2</ChannelData>"
                          "</Spectrum></RadMeasurement></RadInstrumentData>");
     },
     3, "live time \"five\" is not a duration"},
    {"n42_spectrum_index_out_of_range", SpectrumFormat::N42, [] { return sample("mendocino.n42"); }, 0,
     "spectrum index 2 asked for, the file holds 1 spectrum (indexes 0 to 0)", 2},

    // ---- IEC
    {"iec_no_times_record", SpectrumFormat::Iec, [] { return std::string("A004NUCICA HPGE 0 0 0\n"); }, 0,
     "file ends before record 2 (times and channel count)"},
    {"iec_channels_beyond_cap", SpectrumFormat::Iec, [] { return std::string("A004X\nA004 10.0 12.0 40000\n"); }, 2,
     "channel count 40000 is not between 1 and 30000"},
    {"iec_negative_time", SpectrumFormat::Iec, [] { return std::string("A004X\nA004 -10.0 12.0 4\n"); }, 2,
     "live time -10 s is negative"},
    {"iec_not_a_record", SpectrumFormat::Iec, [] { return std::string("A004X\nB005 1 2 3\n"); }, 2,
     "\"B005 1 2 3\" is no \"A004\" record"},
    {"iec_counts_out_of_step", SpectrumFormat::Iec,
     [] { return lines("A004X\nA004 10 12 10\n", "A004\n", 56) + "A004 0 1 2 3 4 5\nA004 6 1 2 3 4 5\n"; }, 60,
     "count record starts at channel \"6\", expected 5"},
    {"iec_counts_cut_short", SpectrumFormat::Iec, [] { return lines("A004X\nA004 10 12 10\n", "A004\n", 56) + "A004 0 1 2 3 4 5\n"; },
     0, "file ends after 5 of 10 counts"},

    // ---- CSV
    {"csv_ragged_rows", SpectrumFormat::Csv, [] { return std::string("channel,counts\n1,5\n2,6,7\n"); }, 3,
     "row has 3 columns, the first row 2"},
    {"csv_too_many_rows", SpectrumFormat::Csv, [] { return repeated("1\n", 30001); }, 30001, "more than 30000 channels"},
    {"csv_channel_gap", SpectrumFormat::Csv, [] { return std::string("channel;counts\n1;5\n2;6\n4;7\n"); }, 4,
     "channel 4 follows channel 2"},
    {"csv_negative_count", SpectrumFormat::Csv, [] { return std::string("energy,counts\n0.5,5\n1.0,-6\n"); }, 3,
     "count \"-6\" is negative"},
    {"csv_count_not_number", SpectrumFormat::Csv, [] { return std::string("5\n6\nseven\n"); }, 3,
     "count \"seven\" is not a number"},
    {"csv_only_header", SpectrumFormat::Csv, [] { return std::string("channel,counts\n"); }, 0,
     "file holds no rows of counts"},
    {"csv_stored_negative_time", SpectrumFormat::Csv, [] { return std::string("# live_time_s: -3\n1\n2\n"); }, 1,
     "live time -3 s is negative"},

    // ---- TKA
    {"tka_live_not_number", SpectrumFormat::Tka, [] { return std::string("ten\n12\n1\n"); }, 1,
     "live time \"ten\" is not a number"},
    {"tka_negative_real", SpectrumFormat::Tka, [] { return std::string("10\n-12\n1\n"); }, 2,
     "real time -12 s is negative"},
    {"tka_no_counts", SpectrumFormat::Tka, [] { return std::string("10\n12\n"); }, 0,
     "file holds no counts after live and real time"},
};

class HostileFile : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileFile, IsRefusedWithOneLocatedMessage) {
  const Hostile& h = GetParam();
  ReadOptions options;
  options.spectrumIndex = h.spectrumIndex;
  const ReadResult r = readExtraFormat(h.format, h.bytes(), options);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error->unknownType);
  EXPECT_EQ(r.error->line, h.line);
  EXPECT_EQ(r.error->problem, h.problem);
}

INSTANTIATE_TEST_SUITE_P(Formats, HostileFile, ::testing::ValuesIn(kCases),
                         [](const auto& tp) { return std::string(tp.param.name); });

// Every reader on every prefix of a real file of its format: a value or a
// message, never a crash or a spectrum past the cap (ASan runs see overreads).
TEST(HostileFiles, EveryCutOfARealFileIsReadOrRefused) {
  for (const char* name : {"alcatraz.spc", "mendocino.chn", "halfmoonbay.cnf", "halfmoonbay.spe", "halfmoonbay.n42",
                           "iec_dummy_01.iec", "halfmoonbay.csv", "mendocino.spc"}) {
    const std::string whole = sample(name);
    const std::optional<SpectrumFormat> f = sniffFormat(whole, name);
    ASSERT_TRUE(f.has_value()) << name;
    for (std::size_t cut = 0; cut < whole.size(); cut += 1 + cut / 16) {
      const ReadResult r = readExtraFormat(*f, std::string_view(whole).substr(0, cut), {});
      if (r.ok()) {
        EXPECT_LE(r.spectrum.counts.size(), 30000u);
        EXPECT_FALSE(r.spectrum.counts.empty());
      } else {
        EXPECT_FALSE(r.error->problem.empty()) << name << " cut at " << cut;
      }
    }
  }
}

TEST(HostileFiles, AFileLargerThanTheCapIsRefusedBeforeParsing) {
  const std::string big(16u * 1024u * 1024u + 1, ' ');
  const ReadResult r = readExtraFormat(SpectrumFormat::N42, big, {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error->problem, "file of 16777217 bytes is larger than 16777216");
}

TEST(HostileFiles, TheProgramsOwnFormatsAreNotReadHere) {
  const ReadResult r = readExtraFormat(SpectrumFormat::Spm, "3\n1\n2\n3\n", {});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error->unknownType);
}

}  // namespace
}  // namespace ge
