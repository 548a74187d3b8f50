#include "program/files/file_chooser.h"

#include <filesystem>
#include <optional>

#include "engine/files/format_table.h"
#include "engine/files/whole_file.h"
#include "engine/text/text_reader.h"
#include "program/files/read_spectrum.h"
#include "program/fitting/fit_drivers.h"
#include "program/shell/languages.h"

namespace ge {

const char* const kMappanevHelp =
    "A mappanev.txt fájlban lehet megadni a kiindulási mappa nevét, ahol az adatfájlokat keresi "
    "a 'tovix'. Abban a mappában legyen a mappanev.txt, ahol maga a 'tovix' program.";
const char* const kMappanevMissing = "Nincs meg a mappanev.txt";

namespace {

namespace fs = std::filesystem;

// A `mappanev.txt` larger than this is not the two lines it should be.
constexpr std::uintmax_t kMaxMappanevBytes = 64 * 1024;

bool isFolder(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

void notify(Session& s) { s.op.windowChanged(Window::Chooser); }

// `Combo1`'s items: the program's own rows of the format table, then one
// item for every other row together, so that the laboratory formats sit
// beside the program's types without changing their places.
struct ChooserItem {
  std::string_view pattern;
  std::string_view type;
};

const std::vector<ChooserItem>& chooserItems() {
  static const std::string otherPatterns = [] {
    std::string joined;
    for (const SpectrumFileFormat& f : spectrumFileFormats())
      if (!f.inChooser) joined += (joined.empty() ? "" : ";") + std::string(f.pattern);
    return joined;
  }();
  static const std::vector<ChooserItem> items = [] {
    std::vector<ChooserItem> out;
    for (const SpectrumFileFormat& f : spectrumFileFormats())
      if (f.inChooser) out.push_back({f.pattern, f.name});
    if (!otherPatterns.empty()) out.push_back({otherPatterns, kOtherFormatsType});
    return out;
  }();
  return items;
}

bool isSpectrumPattern(std::string_view p) {
  for (const ChooserItem& item : chooserItems()) {
    if (p == item.pattern) return true;
  }
  return false;
}

// The volume a folder lies on: the longest volume root that begins its path.
std::string volumeOf(const ChooserPlaces& places, const std::string& folder) {
  std::string best;
  for (const std::string& v : places.volumes) {
    const std::string root = folderWithSeparator(v);
    const bool under = folder == v || folder.compare(0, root.size(), root) == 0;
    if (under && v.size() > best.size()) best = v;
  }
  if (best.empty() && !places.volumes.empty()) best = places.volumes.front();
  return best;
}

bool knownDrive(const ChooserPlaces& places, const std::string& drive) {
  if (!isFolder(drive)) return false;
  if (places.volumes.empty()) return true;
  for (const std::string& v : places.volumes) {
    if (v == drive) return true;
  }
  return false;
}

// One line of `mappanev.txt`: quoted when a plain field read would cut it.
bool fieldText(const std::string& text, std::string& out) {
  const bool needsQuotes = text.find(',') != std::string::npos ||
                           (!text.empty() && (text.front() == ' ' || text.front() == '"' ||
                                              text.back() == ' '));
  if (!needsQuotes) {
    out = text;
    return true;
  }
  if (text.find('"') != std::string::npos) return false;  // no field read can give it back
  out = "\"" + text + "\"";
  return true;
}

struct OwnFolder {
  std::string drive;
  std::string folder;
};

std::optional<OwnFolder> readMappanev(const ChooserPlaces& places) {
  const std::string path = mappanevPath(places);
  const WholeFile file = readWholeFile(path, kMaxMappanevBytes);
  if (!file.bytes) return std::nullopt;
  TextReader r(*file.bytes);
  OwnFolder own;
  own.drive = r.readField();
  if (r.pastEnd()) return std::nullopt;
  own.folder = r.readField();
  if (r.pastEnd()) return std::nullopt;
  return own;
}

}  // namespace

std::vector<std::string_view> chooserPatterns() {
  std::vector<std::string_view> out;
  for (const ChooserItem& item : chooserItems()) out.push_back(item.pattern);
  return out;
}

std::optional<SpectrumFormat> chosenFormat(std::string_view filetip, std::string_view path) {
  if (const SpectrumFileFormat* f = findFormatByName(filetip)) return f->format;
  if (filetip != kOtherFormatsType) return std::nullopt;
  const SpectrumFileFormat* byName = findFormatByPath(path);
  return byName && !byName->inChooser ? std::optional(byName->format) : std::nullopt;
}

std::string folderWithSeparator(const std::string& folder) {
  if (folder.empty() || folder.back() == '/') return folder;
  return folder + "/";
}

std::string mappanevPath(const ChooserPlaces& places) {
  return folderWithSeparator(places.programFolder) + std::string(kMappanevFile);
}

void chooserLoad(Session& s) {
  ChooserState& d = s.dialog;
  d.loaded = true;
  Controls& c = d.controls;
  c["OKButton"].caption = "OK";
  c["CancelButton"].caption = "Cancel";
  c["Label3"].caption = "Asztal";
  c["Label4"].caption = "Saját mappa";
  c["Label5"].caption = "Ez lesz a saját";
  c["Label1"].caption.clear();
  c["Label2"].caption.clear();
  c["Text1"].caption.clear();
  // Choosing the first item is the Combo1 choice without the label: no
  // language is in force while the window loads.
  d.comboIndex = 0;
  const ChooserItem& first = chooserItems().front();
  d.pattern = std::string(first.pattern);
  c["Combo1"].caption = d.pattern;
  s.st.filetip = std::string(first.type);
  d.otherFormats = false;
  // No notice: the load runs while the window is being made (at start-up,
  // before any window exists), and nothing of it is shown yet.
}

void chooserActivate(Session& s) {
  s.dialog.controls["Text1"].caption = extlabel(s.st.nyelv) + s.dialog.pattern;
  notify(s);
}

void showChooser(Session& s) {
  if (!s.dialog.loaded) chooserLoad(s);
  s.dialog.visible = true;
  chooserActivate(s);
}

void fileanal(Session& s) {
  if (!s.dialog.loaded) chooserLoad(s);
  s.dialog.pattern = std::string(kAnaPattern);
  showChooser(s);
}

void chooserComboChoice(Session& s, int index) {
  const std::vector<ChooserItem>& items = chooserItems();
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  const ChooserItem& item = items[static_cast<std::size_t>(index)];
  ChooserState& d = s.dialog;
  d.comboIndex = index;
  d.pattern = std::string(item.pattern);
  d.controls["Combo1"].caption = d.pattern;
  d.otherFormats = item.type == kOtherFormatsType;
  if (!d.otherFormats) s.st.filetip = std::string(item.type);
  if (s.st.nyelv > 0) d.controls["Text1"].caption = extlabel(s.st.nyelv) + std::string(item.type);
  notify(s);
}

void chooserDriveChange(Session& s, const std::string& drive) {
  s.dialog.drive = drive;
  chooserFolderChange(s, drive);
}

void chooserFolderChange(Session& s, const std::string& folder) {
  s.dialog.folder = folder;
  s.dialog.selected.clear();
  notify(s);
}

bool chooserGoTo(Session& s, const std::string& folder) {
  if (!isFolder(folder)) return false;
  const std::string volume = volumeOf(s.dialog.places, folder);
  // Without a list of volumes the file system's root holds every folder.
  s.dialog.drive = volume.empty() ? std::string("/") : volume;
  chooserFolderChange(s, folder);
  return true;
}

void chooserFileSelect(Session& s, const std::string& name) {
  s.dialog.selected = name;
  notify(s);
}

void chooserDesktop(Session& s) {
  const ChooserPlaces& places = s.dialog.places;
  if (places.desktopFolder.empty()) return;
  s.dialog.drive = volumeOf(places, places.desktopFolder);
  chooserFolderChange(s, places.desktopFolder);
}

void chooserOwnFolder(Session& s) {
  const std::optional<OwnFolder> own = readMappanev(s.dialog.places);
  if (!own || !knownDrive(s.dialog.places, own->drive)) {
    s.op.message(kMappanevHelp);
    return;
  }
  chooserDriveChange(s, own->drive);
  if (!isFolder(own->folder)) {
    s.op.message(kMappanevHelp);
    return;
  }
  chooserFolderChange(s, own->folder);
}

bool chooserStoreOwnFolder(Session& s) {
  std::string drive;
  std::string folder;
  bool ok = fieldText(s.dialog.drive, drive) && fieldText(s.dialog.folder, folder);
  if (ok) {
    // Through a new file renamed over the old one: a failed write keeps the
    // folder stored before.
    ok = replaceFile(s.files, mappanevPath(s.dialog.places), drive + '\n' + folder + '\n');
  }
  if (!ok) {
    s.dialog.controls["Label1"].caption = kMappanevMissing;
    notify(s);
  }
  return ok;
}

ChooserChoice chooserAccept(Session& s) {
  ChooserState& d = s.dialog;
  // The program handed an empty name on and the reader then failed; with
  // nothing chosen the sound answer is to wait for a choice.
  if (d.selected.empty()) return ChooserChoice::Nothing;
  csucstorol(s.st);
  ChooserChoice choice = ChooserChoice::Nothing;
  if (isSpectrumPattern(d.pattern)) {
    s.form.controls["Text1"].caption = folderWithSeparator(d.folder);
    // Choosing a file is a request to read it, also when it is the same
    // file as last time; a file that vanished meanwhile is reported.
    s.form.controls["Text2"].caption = d.selected;
    loadSpectrumFile(s, d.otherFormats ? kOtherFormatsType : std::string_view{});
    choice = ChooserChoice::Spectrum;
  } else if (d.pattern == kAnaPattern) {
    s.st.anamappa = folderWithSeparator(d.folder);
    s.st.anafile = d.selected;
    s.form.controls["Label8"].caption = s.st.anafile;
    choice = ChooserChoice::AnaFile;
  }
  d.visible = false;
  notify(s);
  const bool xds = s.st.filetip == "xds";
  s.form.controls["enerfit"].enabled = !xds;
  s.form.controls["cster"].enabled = !xds;
  s.op.windowChanged(Window::Main);
  return choice;
}

void chooserCancel(Session& s) {
  s.dialog.visible = false;
  notify(s);
}

}  // namespace ge
