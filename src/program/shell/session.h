// One running program: the shared analysis state, the main window's state,
// the secondary windows, and the ports to the operator, the clock and the
// files written.
// Every procedure of the program takes the session it works on.
#pragma once

#include <memory>

#include "program/shell/file_system.h"
#include "program/shell/operator.h"
#include "program/state/analysis_state.h"
#include "program/state/main_window_state.h"
#include "program/state/windows_state.h"

namespace ge {

struct Session {
  Session(Operator& oper, const Clock& clk, FileSystem& fsys = realFileSystem())
      : op(oper), clock(clk), files(fsys) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  AnalysisState st;        // module-level state shared by all windows
  MainWindowState form;    // `Form1`
  FitWindowState fitwin;   // `Dialog1`
  CalibWindowState ecal;   // `ecalbox`
  ChooserState dialog;     // `Dialog`

  Operator& op;
  const Clock& clock;
  FileSystem& files;  // where result files, peak lists and `mappanev.txt` are written
};

// A session on the heap: the state holds several fixed 30000-channel arrays.
inline std::unique_ptr<Session> makeSession(Operator& op, const Clock& clock,
                                            FileSystem& files = realFileSystem()) {
  return std::make_unique<Session>(op, clock, files);
}

}  // namespace ge
