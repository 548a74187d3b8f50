// Small pieces every gammaeval-cli command needs: naming the spectrum file as
// the file chooser would, number lists from options, Singles in JSON.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "program/shell/session.h"

namespace ge::cli {

// The type the chooser's pattern would give the file: the format table's row
// for its extension (any case), else the start-up type "spm".
std::string typeOf(const std::string& file);

// The chooser hands the folder (ending in a separator) and the name apart.
void nameFile(Session& s, const std::string& file);

// "a,b,c" (blanks around a number allowed) as exactly `count` finite
// numbers, or nothing.
std::optional<std::vector<double>> numberList(const std::string& text, std::size_t count);

// "a, b,c" as its names with the blanks around them removed; empty names
// are dropped.
std::vector<std::string> commaNames(const std::string& text);

// A Single as the shortest decimal that reads back as the same Single, so
// the JSON shows 0.91 rather than 0.9100000262260437.
double shortest(float v);

}  // namespace ge::cli
