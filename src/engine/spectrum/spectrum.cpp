#include "engine/spectrum/spectrum.h"

namespace ge {

const char* formatName(SpectrumFormat f) {
  switch (f) {
    case SpectrumFormat::Spm: return "spm";
    case SpectrumFormat::Pmca: return "mca";
    case SpectrumFormat::Xds: return "xds";
    case SpectrumFormat::Spe: return "spe";
    case SpectrumFormat::Chn: return "chn";
    case SpectrumFormat::Spc: return "spc";
    case SpectrumFormat::Cnf: return "cnf";
    case SpectrumFormat::N42: return "n42";
    case SpectrumFormat::Iec: return "iec";
    case SpectrumFormat::Csv: return "csv";
    case SpectrumFormat::Tka: return "tka";
  }
  return "spm";
}

}  // namespace ge
