// Runs gammaeval-cli as a separate process, as a user would, and collects
// its exit code, stdout and stderr.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ge::clitest {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// One shell word, whatever the argument holds.
inline std::string quoteArg(const std::string& a) {
  std::string q = "'";
  for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the tool with `args`; stderr goes through `errFile` (a scratch file).
inline CliRun runCli(const std::vector<std::string>& args, const std::filesystem::path& errFile) {
  std::string cmd = quoteArg(GAMMAEVAL_CLI);
  for (const auto& a : args) cmd += " " + quoteArg(a);
  cmd += " 2>" + quoteArg(errFile.string());
  CliRun r;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, got);
  const int status = ::pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(errFile);
  r.err.assign(std::istreambuf_iterator<char>(e), std::istreambuf_iterator<char>());
  return r;
}

}  // namespace ge::clitest
