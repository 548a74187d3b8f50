// gammaeval-cli: the program's procedures without windows. Results go to
// stdout as JSON, messages to stderr, and a failure gives a non-zero exit.
#include "cli/command_registry.h"

namespace ge::cli {
std::vector<Registration>& registrations() {
  static std::vector<Registration> all;
  return all;
}
}  // namespace ge::cli

int main(int argc, char** argv) {
  CLI::App app{"gammaeval-cli: headless gamma spectrum evaluation"};
  app.require_subcommand(1);
  int exitCode = 0;
  for (auto& r : ge::cli::registrations()) r(app, exitCode);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 prints the message (or the help) and gives its own code for each
    // kind of error (105, 106, 109, ...); a script is promised one code for
    // every bad option.
    return app.exit(e) == 0 ? 0 : 2;
  }
  return exitCode;
}
