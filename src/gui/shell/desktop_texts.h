// Texts of the desktop's own additions (axis titles, the open and export
// dialogs, the status bar, the batch progress, tooltips). They follow the
// chosen interface language where a translation exists: Hungarian for
// language 1, English for every other language. The program's own captions
// and messages live in the program's language tables, not here.
#pragma once

#include <QString>

namespace ge::gui {

enum class Txt {
  // Axes
  Counts,
  Channel,
  EnergyKev,
  AngleDegrees,
  ResidualSigma,
  Difference,
  // Menus and actions
  OpenSpectrum,
  OpenRecent,
  ClearRecent,
  SaveSpectrumAs,
  CompareMenu,
  OverlaySpectrum,
  RemoveOverlay,
  ShowDifference,
  ExportPlot,
  CopyPlot,
  ExportFitPlot,
  CopyFitPlot,
  ScaleFactorItem,
  // File dialogs
  SpectrumFilesFilter,
  AllFilesFilter,
  PngFilter,
  SvgFilter,
  PdfFilter,
  SpmFilter,
  NoSuchFile,
  UnknownSpectrumType,
  CannotWrite,
  Written,
  OnlyOneFile,
  // File chooser
  TypedPathPlaceholder,
  TypedPathTooltip,
  NoSuchPath,
  NotAnAnaFile,
  // Overlay
  OverlayScaled,
  OverlayUnscaled,
  OverlayLegend,
  SpectrumLegend,
  // Scale factor
  ScaleFactorTitle,
  ScaleFactorPrompt,
  // Status bar
  NoSpectrum,
  ChannelsWord,
  LiveTime,
  NoLiveTime,
  Uncalibrated,
  CalibrationTooltip,
  // Batch
  BatchTitle,
  BatchEvaluating,
  BatchStarting,
  BatchCancel,
  BatchFinished,
  BatchStopped,
  BatchResults,
  BatchNothingEvaluated,
  OpenFolder,
  MarkersOff,
  // Fit window
  FitExtrasTitle,
  FwhmKev,
  PeakEnergy,
  CentroidChannel,
  AreaCounts,
  UncertaintyNote,
  NoCalibrationForEnergy,
  // Tooltips with units
  TipArea,
  TipAreaError,
  TipSigma,
  TipCentroid,
  TipEnergy,
  TipEndState,
  TipChi2,
  TipIterations,
  TipNetArea,
  TipNetAreaError,
  TipSpectrum,
  TipRegion,
  TipXmin,
  TipXmax,
  TipYmax,
  // Shortcut hints added to the view buttons' tooltips
  TipZoomToMarkers,
  TipWholeSpectrum,
  TipHalveTop,
  TipAutoScale,
  TipDoubleTop,
  TipScrollRight,
  TipScrollLeft,
  TipWidenRight,
  TipWidenLeft,
  // Tooltips of the main window's boxes and read-outs
  TipFolderBox,
  TipFileBox,
  TipPointerChannel,
  TipPointerEnergy,
  TipPointerCounts,
  TipMarker1,
  TipMarker2,
  TipLogScale,
  // Laboratory formats
  RealTime,
  N42Filter,
  SpeFilter,
  CsvFilter,
  UseFileCalibration,
  Count_  // keep last
};

// The text `t` in interface language `nyelv` (1 Hungarian, anything else
// English). Texts with %1, %2 ... are meant for QString::arg.
QString say(Txt t, int nyelv);

// Whether text `t` has a Hungarian form of its own (for the completeness test).
bool hasHungarian(Txt t);

}  // namespace ge::gui
