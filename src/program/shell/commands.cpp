#include "program/shell/commands.h"

#include <algorithm>
#include <array>

#include "engine/batch/ana_file.h"
#include "program/analysis/ana_help.h"
#include "program/analysis/batch.h"
#include "program/analysis/fit_commands.h"
#include "program/calibration/calibration.h"
#include "program/calibration/line_calibrations.h"
#include "program/calibration/peak_calibration.h"
#include "program/display/reference_lines.h"
#include "program/display/view_commands.h"
#include "program/files/file_chooser.h"
#include "program/files/read_spectrum.h"
#include "program/shell/languages.h"

namespace ge {

namespace {

using Handler = void (*)(Session&);

struct Command {
  std::string_view name;
  Handler run;  // nullptr: the control exists but does nothing
};

template <int Lang>
void language(Session& s) {
  nyelvvalt(s, Lang);
}

// A menu item whose procedure also reports its outcome to other callers
// (the batch run, the command line); the menu has told the operator already.
template <auto Procedure>
void menuItem(Session& s) {
  Procedure(s);
}

// Sorted by name (byte order, so "Command10" comes before "Command2"); the
// lookup is a binary search and a test keeps the order. Add an entry here to
// give a menu item or button its handler.
constexpr std::array kCommands = {
    Command{"Command1", zoomToMarkers},
    Command{"Command10", uraniumchain},
    Command{"Command12", language<2>},
    Command{"Command13", language<3>},
    Command{"Command14", language<1>},
    Command{"Command15", language<4>},
    Command{"Command16", language<5>},
    Command{"Command17", language<6>},
    Command{"Command18", language<7>},
    Command{"Command19", thchain},
    Command{"Command2", wholeSpectrum},
    Command{"Command20", nochain},
    Command{"Command3", halveScaleTop},
    Command{"Command4", autoScale},
    Command{"Command5", doubleScaleTop},
    Command{"Command6", scrollRight},
    Command{"Command7", scrollLeft},
    Command{"Command8", widenRight},
    Command{"Command9", widenLeft},
    Command{"Picture1", plotDoubleClicked},  // double-click on the plot
    Command{"adatbe", adatbe},
    Command{"alt2", alt2},
    Command{"anahelp", anahelp},
    Command{"ang", language<2>},
    Command{"annk", menuItem<annk>},
    Command{"arabic", language<7>},
    Command{"csakuran", menuItem<csakuran>},
    Command{"cster", cster},
    Command{"egygausfit", egygausfit},
    Command{"egygausnocal", egygausnocal},
    Command{"espan", language<5>},
    Command{"europiumst", menuItem<europiumst>},
    Command{"fileanal", fileanal},
    Command{"hung", language<1>},
    Command{"linpar", linpar},
    Command{"marbe", marbe},
    Command{"markki", markki},
    Command{"mutasd", mutasd},
    Command{"nfsc", nfsc},
    Command{"nochain", nochain},
    Command{"ohfilebe", nullptr},  // the comparison file (ohfilebe) has no action
    Command{"portu", language<3>},
    Command{"russn", language<6>},
    Command{"setssa", setssa},
    Command{"swahil", language<4>},
    Command{"thchain", thchain},
    Command{"thkecal", menuItem<thkecal>},
    Command{"uecal", menuItem<uecal>},
    Command{"uraniumchain", uraniumchain},
    Command{"uthcal", menuItem<uthcal>},
};

const Command* lookup(std::string_view name) {
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                             [](const Command& c, std::string_view n) { return c.name < n; });
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace

bool runCommand(Session& s, std::string_view controlName) {
  const Command* c = lookup(controlName);
  if (c == nullptr || c->run == nullptr) return false;
  c->run(s);
  return true;
}

bool hasCommand(std::string_view controlName) {
  const Command* c = lookup(controlName);
  return c != nullptr && c->run != nullptr;
}

std::vector<std::string_view> commandNames() {
  std::vector<std::string_view> out;
  out.reserve(kCommands.size());
  for (const Command& c : kCommands) out.push_back(c.name);
  return out;
}

void chooserOk(Session& s) {
  if (chooserAccept(s) == ChooserChoice::AnaFile) analizis(s);
}

void chooserFileDoubleClick(Session& s, const std::string& name) {
  chooserFileSelect(s, name);
  chooserOk(s);
}

}  // namespace ge
