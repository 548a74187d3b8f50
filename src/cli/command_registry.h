// Each subcommand of gammaeval-cli registers itself from its own file, so
// commands can be added without touching main.cpp.
#pragma once

#include <functional>
#include <vector>

#include <CLI/CLI.hpp>

namespace ge::cli {

// Result of a subcommand run: the process exit code.
using Registration = std::function<void(CLI::App& app, int& exitCode)>;

std::vector<Registration>& registrations();

struct CommandRegistrar {
  explicit CommandRegistrar(Registration r) { registrations().push_back(std::move(r)); }
};

}  // namespace ge::cli
