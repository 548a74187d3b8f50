// The peak table: every peak the automatic analysis found, with its energy,
// area and uncertainty, FWHM, significance and what explains it. Sortable
// by any column; a click on a row asks for its peak to be shown; the table
// goes to the clipboard as tab-separated text, in the order shown.
#pragma once

#include <QString>
#include <QWidget>

#include "engine/analysis/analysis.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace ge::gui {

class PeakTableWindow : public QWidget {
  Q_OBJECT

 public:
  enum Column { Energy, Area, AreaError, Fwhm, Significance, Nuclide, ColumnCount };

  // A window of its own over `owner`; empty until setResult.
  explicit PeakTableWindow(QWidget* owner);

  // Shows the peaks of `r` (kept by index), in interface language `nyelv`.
  void setResult(const AnalysisResult& r, int nyelv);
  // Empties the table (the spectrum it described is gone).
  void clear();

  // The table as text: a header line, then one line per row as shown, the
  // cells separated by tabs, numbers with a decimal point.
  QString tabSeparatedText() const;
  void copyToClipboard() const;

  QTableWidget* table() const { return table_; }
  // The peak (index into the result's peaks) a row shows.
  int peakOfRow(int row) const;

 signals:
  void peakChosen(int peakIndex);

 private:
  void setTexts(int nyelv);

  QLabel* summary_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* copy_ = nullptr;
};

}  // namespace ge::gui
