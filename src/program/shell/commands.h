// Menu items and buttons of the main window by name: the one place where a
// control's name leads to the procedure it runs, for the window and for
// tests that drive the program by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "program/shell/session.h"

namespace ge {

// Runs the handler of the menu item or button `controlName` ("Command1",
// "marbe", "hung", ...) to completion. Returns false, doing nothing, for a
// name without an action: menu headers, inert items such as `ohfilebe`, and
// unknown names. The double-click on the plot is the entry "Picture1".
// `progvege` is not here: ending the program belongs to the window.
bool runCommand(Session& s, std::string_view controlName);

// True when `controlName` has an action (runCommand would run something).
bool hasCommand(std::string_view controlName);

// Every name in the table, in table order (for checks of the table itself).
std::vector<std::string_view> commandNames();

// The file chooser's `OKButton`: chooserAccept, then for an ana file the
// batch run `analizis`.
void chooserOk(Session& s);

// Double-click on a file of the chooser's list: selects it, then OK.
void chooserFileDoubleClick(Session& s, const std::string& name);

}  // namespace ge
