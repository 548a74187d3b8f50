// The XML namespaces that identify the two N42.42 editions, shared by the
// reader (which checks them) and the writer (which writes the newer one).
#pragma once

#include <string_view>

namespace ge::formats {

// ANSI N42.42-2011 (published 2012): root element RadInstrumentData.
inline constexpr std::string_view kN42Namespace2011 = "http://physics.nist.gov/N42/2011/N42";
// ANSI N42.42-2006: root element N42InstrumentData.
inline constexpr std::string_view kN42Namespace2006 = "http://physics.nist.gov/Divisions/Div846/Gp4/ANSIN4242/2005/ANSIN4242";

}  // namespace ge::formats
