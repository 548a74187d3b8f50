#include "program/shell/startup.h"

#include <algorithm>
#include <string_view>

#include "program/display/reference_lines.h"
#include "program/files/file_chooser.h"
#include "program/shell/languages.h"

namespace ge {

namespace {

struct DesignCaption {
  std::string_view name;
  std::string_view caption;
};

// Every control of `Form1` with the text it has in the form designer. The
// flag buttons show pictures; the marker lines and the plot have no text.
constexpr DesignCaption kControls[] = {
    {"Form1", "Spektrumok kiértékelése"},
    {"Picture1", ""},
    {"Line1", ""},
    {"Line2", ""},
    {"Text1", "adatfile?-> Adatok"},
    {"Text2", ""},
    {"Command1", "X Nagyítás"},
    {"Command2", "Teljes spektrum"},
    {"Command3", "ymax/2"},
    {"Command4", "Auto"},
    {"Command5", "ymax*2"},
    {"Command6", "köv->"},
    {"Command7", "<- köv"},
    {"Command8", "köv++>"},
    {"Command9", "<++köv"},
    {"Command10", "Uranium"},
    {"Command19", "Tórium"},
    {"Command20", "Semmi"},
    {"Command12", ""},
    {"Command13", ""},
    {"Command14", ""},
    {"Command15", ""},
    {"Command16", ""},
    {"Command17", ""},
    {"Command18", ""},
    {"Label10", "Reference chain"},
    {"Label9", "nfscale ="},
    {"Label8", ""},
    {"Label6", "ymax"},
    {"Label7", "Label7"},
    {"Label5", "Label5"},
    {"Label4", "Label4"},
    {"Label3", "Y skála"},
    {"Label1", ""},
    {"Label2", ""},
    {"List1", ""},
};

// The menu tree in designer order: headers first, then their items.
constexpr DesignCaption kMenus[] = {
    {"adatok", "Adatok"},
    {"adatbe", "file beolvasás"},
    {"ohfilebe", "összehasonlító file Be"},
    {"enerfit", "Ecal"},
    {"linpar", "lineáris paraméterek megadása "},
    {"alt2", "általános 1-2-3 csúcsra"},
    {"uecal", "U-Th-K"},
    {"uthcal", "U-Th"},
    {"csakuran", "U"},
    {"thkecal", "Th-K"},
    {"annk", "K-511"},
    {"europiumst", "Eu152"},
    {"mutasd", "mutasd"},
    {"setssa", "sigma "},
    {"nfsc", "Amptek XRF"},
    {"fit1g", "Fit1"},
    {"cster", "Cézium"},
    {"egygausfit", "Manual-cal"},
    {"egygausnocal", "Manual-csatona"},
    {"csucslis", "Csúcslista"},
    {"uraniumchain", "Urán sor "},
    {"thchain", "Tórium sor"},
    {"nochain", "Semmi"},
    {"fileanal", "Ana-File"},
    {"mark", "Markers"},
    {"marbe", "On"},
    {"markki", "Off"},
    {"nyelvek", "Nyelv"},
    {"hung", "magyar"},
    {"ang", "english"},
    {"portu", "portugues"},
    {"swahil", "swahili"},
    {"espan", "espanol"},
    {"russn", "russkij"},
    {"arabic", "arabic"},
    {"helpk", "Help"},
    {"anahelp", "anafile"},
    {"progvege", "Vége"},
};

void declareControls(Controls& c) {
  auto declare = [&c](const DesignCaption& d) {
    Control& ctl = c[d.name];
    ctl = Control{};
    ctl.caption = std::string(d.caption);
  };
  for (const DesignCaption& d : kControls) declare(d);
  for (const DesignCaption& d : kMenus) declare(d);
}

}  // namespace

void startup(Session& s) {
  AnalysisState& st = s.st;
  MainWindowState& f = s.form;
  declareControls(f.controls);

  st.setStartValues();
  f.yfaktor = 1;
  f.betoltve = 0;

  // Before any file the picture spans channels 0..4096 and counts 0..100.
  f.plot = PlotFrame{};
  f.plot.scaleHeight = -100;
  f.plot.scaleWidth = 4096;
  f.plot.scaleLeft = 0;
  f.plot.scaleTop = -f.plot.scaleHeight;

  f.line1.x = 10;
  f.line2.x = 4000;
  f.marker1 = 10;
  f.marker2 = 4000;

  std::fill(st.spektrum.begin() + 1, st.spektrum.begin() + 4097, 0);
  std::fill(st.gorbe1.begin() + 1, st.gorbe1.begin() + 4097, 0);

  f.csatfaktor = 1.0f;

  // The chooser starts in the root of the file system, on the root volume.
  s.dialog.folder = "/";
  s.dialog.drive = "/";
  // The chooser's own load: start-up is its first use.
  chooserLoad(s);

  st.nyelv = 1;
  // The caption and pattern-label tables are constant (shell/languages).
  loadReferenceTables(f);
  s.op.windowChanged(Window::Main);
}

bool progvege(Session& s) { return s.op.yesNo(caption(s.st.nyelv, 30)); }

}  // namespace ge
