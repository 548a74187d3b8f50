// Widths of the standard Helvetica fonts that every PDF reader has built in,
// so that text can be measured (right-aligned columns, wrapped lines)
// without embedding a font.
#pragma once

namespace ge {

// Advance width in 1/1000 of the font size of one WinAnsiEncoding byte;
// 0 for control codes and undefined codes.
int helveticaWidth(unsigned char code, bool bold);

}  // namespace ge
