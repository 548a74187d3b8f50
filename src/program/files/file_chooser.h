// The program's own file chooser `Dialog` ("Adatfile beolvasás"): a drive
// list, a folder list and a file list that follow each other, the spectrum
// type list `Combo1`, the pattern label `Text1`, three picture buttons
// (desktop, own folder, store own folder) and OK / Cancel. It picks a
// spectrum file for the reader or an ana file for the batch run.
//
// The window's model is `s.dialog`; the Qt window lists the folders and
// files of `folder` itself and reports the operator's moves through the
// functions below. Every function notifies Window::Chooser when what the
// window shows changed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/spectrum/spectrum.h"
#include "program/shell/session.h"

namespace ge {

// `Combo1`'s items: the patterns of the format table's own chooser rows, in
// table order ("*.spm", "*.mca", "*.xds"), then one item with the patterns of
// all its other rows ("*.spe;*.chn;...;*.tka"). Item i < 3 sets the type word
// of row i as `filetip`; the last item sets `dialog.otherFormats` instead and
// leaves `filetip`, so that a laboratory file read through it does not change
// how later spm, mca and xds files (a batch's) are read.
std::vector<std::string_view> chooserPatterns();

// Type word of the laboratory formats' item: the file is read as its content
// shows (SPE, CHN, SPC, CNF, N42, IEC) or else as its extension names (CSV, TKA).
inline constexpr std::string_view kOtherFormatsType = "auto";

// The format the reader is to take a file named `path` as, for the type word
// `filetip`: that type's row, or for kOtherFormatsType the laboratory row the
// extension names; nothing otherwise.
std::optional<SpectrumFormat> chosenFormat(std::string_view filetip, std::string_view path);
// The pattern `fileanal` sets.
inline constexpr std::string_view kAnaPattern = "*.ana";

inline constexpr std::string_view kMappanevFile = "mappanev.txt";
// Shown when the own folder cannot be reached through `mappanev.txt`.
extern const char* const kMappanevHelp;
// `Label1`'s caption when the own folder cannot be stored.
extern const char* const kMappanevMissing;  // "Nincs meg a mappanev.txt"

// A folder as the reader and the batch want it: followed by one "/", except
// when it already ends in "/" (the root "/" stays "/"). An empty folder stays
// empty (names are then taken relative to the working folder).
std::string folderWithSeparator(const std::string& folder);

// Path of `mappanev.txt` in the program's folder.
std::string mappanevPath(const ChooserPlaces& places);

// Window load (once): declares the controls with their design-time texts,
// puts the three patterns into `Combo1` and chooses the first: pattern
// "*.spm", `filetip` "spm". `Text1` stays empty until the first activation.
// Sends no change notice (the window it belongs to may not exist yet).
void chooserLoad(Session& s);

// Activation (the window comes to the front): `Text1` := the current
// language's pattern label followed by the file pattern.
void chooserActivate(Session& s);

// Shows the window (loading it on first use) and activates it.
void showChooser(Session& s);

// Menu item `fileanal` ("Ana-File"): pattern "*.ana", then showChooser.
void fileanal(Session& s);

// `Combo1` choice of item `index` (0..3; another index changes nothing):
// pattern := the item, `filetip` := its type, and `Text1` := label + type.
void chooserComboChoice(Session& s, int index);

// Drive change: the folder list goes to the new drive's root.
void chooserDriveChange(Session& s, const std::string& drive);
// Folder change: the file list follows; the selection is dropped.
void chooserFolderChange(Session& s, const std::string& folder);
// The drive list goes to the volume that holds `folder` and the folder list
// to `folder` itself (a path typed or opened elsewhere). A folder that does
// not exist changes nothing; returns whether the lists moved.
bool chooserGoTo(Session& s, const std::string& folder);
// A file of the list selected (an empty name: none).
void chooserFileSelect(Session& s, const std::string& name);

// `Command1`: the desktop folder on the volume that holds it. Without a
// desktop folder nothing changes.
void chooserDesktop(Session& s);

// `Command2`: drive and folder from the two fields of `mappanev.txt`. A
// missing or unreadable file, or a drive or folder that does not exist,
// shows kMappanevHelp; the lists keep what they had reached (a valid drive
// is taken even when its folder is not).
void chooserOwnFolder(Session& s);

// `Command3`: writes the drive and the folder as the two lines of
// `mappanev.txt` (UTF-8, LF; a text holding a comma is quoted so the field
// read gives it back whole). When that fails `Label1` shows kMappanevMissing
// and the `mappanev.txt` there was before stays as it was.
// Returns true when the file was written.
bool chooserStoreOwnFolder(Session& s);

// What the OK button chose.
enum class ChooserChoice { Nothing, Spectrum, AnaFile };

// `OKButton` up to the batch run. With no file selected nothing happens:
// the window stays open and nothing changes (Nothing). Otherwise: the peak
// table is emptied; a spectrum pattern puts the folder into the main
// window's `Text1` and the name into `Text2` and reads the file (Spectrum);
// the "*.ana" pattern records `anamappa`, `anafile` and `Label8` (AnaFile).
// Then the window hides, and `enerfit` and `cster` are disabled for
// `filetip` "xds" and enabled otherwise. The chooser knows nothing of the
// batch run: for AnaFile the caller starts it (`chooserOk` in
// program/shell/commands.h does both).
ChooserChoice chooserAccept(Session& s);

// `CancelButton`: hides the window; nothing else changes.
void chooserCancel(Session& s);

}  // namespace ge
