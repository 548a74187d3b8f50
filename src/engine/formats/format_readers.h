// Readers of the spectrum files that laboratory analysers and their software
// write. Each takes the bytes of a file and returns the Spectrum value or the
// first problem found, located by line (text formats) or by byte offset or
// record named in the problem text (binary formats, line 0). None of them
// touches any program state; nothing is allocated beyond 30000 channels,
// 16 MiB of input or 64 KiB per line, whatever the file claims.
//
// Every reader fills what its format stores: counts (channel 1 first), live
// and real time (a stored zero counts as "not recorded"), start date and time,
// the energy calibration as a polynomial of the zero-based channel index
// (channel/energy pairs are fitted: a line through two points, a parabola
// through three or more), the peak width where stored, title and detector,
// and warnings for what was read but could not be used. A stored calibration
// that cannot be one (not rising over the channels, all zeros) is dropped with
// a warning rather than refusing the counts.
//
// Readers of formats that hold one spectrum refuse a ReadOptions index other
// than 0; the N42 reader lists its spectra in spectrumCount and picks one.
#pragma once

#include <string_view>

#include "engine/spectrum/spectrum.h"
#include "engine/spectrum/spectrum_read.h"

namespace ge {

// IAEA / ORTEC SPE text: $SPEC_ID (title), $SPEC_REM (DETDESC# gives the
// detector), $DATE_MEA, $MEAS_TIM (live real), $DATA (first and last channel,
// then one count per line), $ENER_FIT, $MCA_CAL (preferred over $ENER_FIT),
// $SHAPE_CAL (FWHM in channels, turned into keV with the energy calibration),
// $ROI (pairs of first and last channel). Other $ blocks are skipped and named
// in a warning.
ReadResult readSpe(std::string_view bytes, const ReadOptions& options);

// ORTEC CHN binary: 32-byte header (type -1, times in 20 ms ticks, start date
// and time as text, channel offset and count), the counts as 32-bit integers,
// then an optional 512-byte trailer (-101 linear / -102 quadratic energy
// calibration, FWHM in channels, detector and sample descriptions).
ReadResult readChn(std::string_view bytes, const ReadOptions& options);

// ORTEC SPC: the binary record file (128-byte records; header record with
// record pointers, acquisition, sample and detector description records,
// calibration record, integer or real spectrum records), or the text layout
// of "Key : value" lines (SpectrumName, Length, Realtime, Livetime, Starttime,
// CalibCoeff a..d, FWHMCCoeff) followed by comma-separated counts. The
// content decides which.
ReadResult readSpc(std::string_view bytes, const ReadOptions& options);

// Canberra CNF (CAM) block file: block directory at 0x70; the acquisition
// block gives times, start, energy and shape calibration and detector; the
// sample block the title; the spectrum block the counts.
ReadResult readCnf(std::string_view bytes, const ReadOptions& options);

// ANSI N42.42 XML, 2011/2012 (RadInstrumentData in
// "http://physics.nist.gov/N42/2011/N42") and 2006
// (N42InstrumentData in the ANSIN4242 namespace). Every Spectrum element with
// ChannelData is one spectrum, in document order; spectrumCount says how
// many there are and ReadOptions picks one. ChannelData may use
// compressionCode "CountedZeroes". A root element in another namespace is
// refused; one without a namespace is read with a warning.
ReadResult readN42(std::string_view bytes, const ReadOptions& options);

// IEC 61455 (IEC 1455): fixed "A004" records: system, times and channel
// count, start date, energy and FWHM coefficients, four sample description
// records, energy/channel pairs (used when the coefficients are all zero),
// then from record 59 the counts, five per record after their channel number.
ReadResult readIec(std::string_view bytes, const ReadOptions& options);

// CSV / TXT columns: counts alone, or channel or energy then counts, or
// channel, energy, counts; with or without a header line naming them;
// separated by commas, semicolons, tabs or blanks; a decimal comma is
// recognised where the separator is a semicolon or a tab. An energy column becomes a
// calibration when a polynomial of degree two or less fits it (to 1e-3 keV).
// Lines "# key: value" before the data carry what this program writes there
// (title, start_time, live_time_s, real_time_s, energy_calibration).
ReadResult readCsv(std::string_view bytes, const ReadOptions& options);

// TKA: live time, real time, then one count per line.
ReadResult readTka(std::string_view bytes, const ReadOptions& options);

// What a PMCA file's header sections hold beside its counts: LIVE_TIME,
// REAL_TIME, START_TIME, DESCRIPTION (title), the <<CALIBRATION>>
// channel/energy pairs (fitted as above) and <<ROI>> channel pairs, put into
// `spectrum` (counts untouched). A field that does not read becomes a warning
// with its line, never a failure: the counts reader decides whether the file
// opens.
void readPmcaMetadata(std::string_view bytes, Spectrum& spectrum);

}  // namespace ge
