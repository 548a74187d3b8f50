// Text between the engine and Python. The engine's strings are bytes as the
// file held them (a title or a message may quote a hostile file), so they are
// decoded as UTF-8 with bad bytes replaced rather than raising on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pybind11/pybind11.h>

namespace ge::bind {

pybind11::str text(std::string_view bytes);
pybind11::list texts(const std::vector<std::string>& lines);

// A Python str as UTF-8 bytes (with surrogates from undecodable file names
// written back as the bytes they stand for).
std::string utf8(pybind11::handle str);

// Raises `type` (PyExc_ValueError, ...) with `message` decoded as above.
[[noreturn]] void raise(pybind11::handle type, std::string_view message);

}  // namespace ge::bind
