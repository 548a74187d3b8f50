#include "gui/analysis/peak_table_window.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <set>

#include "gui/analysis/analysis_texts.h"
#include "gui/analysis/shown_spectrum_analysis.h"

namespace ge::gui {

namespace {

constexpr int kPeakRole = Qt::UserRole + 1;
constexpr int kValueRole = Qt::UserRole + 2;

// A cell shown as formatted text and sorted by its number.
class NumberItem : public QTableWidgetItem {
 public:
  NumberItem(double value, const QString& text) : QTableWidgetItem(text) {
    setData(kValueRole, value);
    setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFlags(flags() & ~Qt::ItemIsEditable);
  }
  bool operator<(const QTableWidgetItem& other) const override {
    return data(kValueRole).toDouble() < other.data(kValueRole).toDouble();
  }
};

// Decimals that show an uncertainty to two significant digits (0 to 3).
int decimalsFor(double uncertainty) {
  if (!(uncertainty > 0) || !std::isfinite(uncertainty)) return 1;
  return std::clamp(1 - static_cast<int>(std::floor(std::log10(uncertainty))), 0, 3);
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

// Every explanation of a peak, each name once.
QString explanation(const FoundPeak& p, int nyelv) {
  QStringList parts;
  for (std::size_t i = 0; i < p.assigned.size(); ++i) {
    FoundPeak one;
    one.assigned = {p.assigned[i]};
    const QString label = peakLabel(one, nyelv);
    if (!parts.contains(label)) parts << label;
  }
  return parts.join(QStringLiteral(", "));
}

}  // namespace

PeakTableWindow::PeakTableWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
  setObjectName(QStringLiteral("peakTableWindow"));
  summary_ = new QLabel(this);
  summary_->setObjectName(QStringLiteral("analysisSummary"));
  summary_->setWordWrap(true);
  table_ = new QTableWidget(0, ColumnCount, this);
  table_->setObjectName(QStringLiteral("peakTable"));
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->verticalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setSortIndicator(Energy, Qt::AscendingOrder);
  table_->setSortingEnabled(true);
  copy_ = new QPushButton(this);
  copy_->setObjectName(QStringLiteral("copyPeakTable"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(copy_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(table_);
  layout->addLayout(buttons);
  resize(640, 480);

  connect(copy_, &QPushButton::clicked, this, &PeakTableWindow::copyToClipboard);
  auto* copyKey = new QShortcut(QKeySequence::Copy, table_);
  connect(copyKey, &QShortcut::activated, this, &PeakTableWindow::copyToClipboard);
  connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) {
    const int peak = peakOfRow(row);
    if (peak >= 0) emit peakChosen(peak);
  });
  setTexts(1);
}

void PeakTableWindow::setTexts(int nyelv) {
  setWindowTitle(say(AnalysisTxt::WindowTitle, nyelv));
  table_->setHorizontalHeaderLabels({say(AnalysisTxt::ColumnEnergy, nyelv), say(AnalysisTxt::ColumnArea, nyelv),
                                     say(AnalysisTxt::ColumnAreaError, nyelv), say(AnalysisTxt::ColumnFwhm, nyelv),
                                     say(AnalysisTxt::ColumnSignificance, nyelv),
                                     say(AnalysisTxt::ColumnNuclide, nyelv)});
  table_->setToolTip(say(AnalysisTxt::ClickHint, nyelv));
  copy_->setText(say(AnalysisTxt::CopyButton, nyelv));
}

void PeakTableWindow::clear() {
  table_->setRowCount(0);
  summary_->clear();
}

void PeakTableWindow::setResult(const AnalysisResult& r, int nyelv) {
  setTexts(nyelv);
  // Rows are filled unsorted, then sorted once by the column the user chose.
  table_->setSortingEnabled(false);
  table_->setRowCount(static_cast<int>(r.peaks.size()));
  for (int row = 0; row < table_->rowCount(); ++row) {
    const FoundPeak& p = r.peaks[static_cast<std::size_t>(row)];
    const int areaDecimals = decimalsFor(p.areaErr);
    auto* energy = new NumberItem(p.energy, fixed(p.energy, 2));
    energy->setData(kPeakRole, row);
    table_->setItem(row, Energy, energy);
    table_->setItem(row, Area, new NumberItem(p.area, fixed(p.area, areaDecimals)));
    table_->setItem(row, AreaError, new NumberItem(p.areaErr, fixed(p.areaErr, areaDecimals)));
    table_->setItem(row, Fwhm, new NumberItem(p.fwhmKev, fixed(p.fwhmKev, 2)));
    table_->setItem(row, Significance, new NumberItem(p.significance, fixed(p.significance, 1)));
    auto* nuclide = new QTableWidgetItem(explanation(p, nyelv));
    nuclide->setFlags(nuclide->flags() & ~Qt::ItemIsEditable);
    table_->setItem(row, Nuclide, nuclide);
  }
  table_->setSortingEnabled(true);
  table_->resizeColumnsToContents();

  QString calibration = r.calibration.source == CalibrationSource::Auto
                            ? say(AnalysisTxt::CalibrationAuto, nyelv).arg(r.calibration.aa, 0, 'f', 5)
                            : say(AnalysisTxt::CalibrationGiven, nyelv);
  QStringList names;
  for (const auto& n : r.nuclides) names << QString::fromStdString(n.name);
  const QString nuclides = names.isEmpty() ? say(AnalysisTxt::NoNuclides, nyelv) : names.join(QStringLiteral(", "));
  summary_->setText(say(AnalysisTxt::Summary, nyelv).arg(r.peaks.size()).arg(calibration, nuclides));
}

int PeakTableWindow::peakOfRow(int row) const {
  const QTableWidgetItem* item = table_->item(row, Energy);
  return item ? item->data(kPeakRole).toInt() : -1;
}

QString PeakTableWindow::tabSeparatedText() const {
  QStringList lines;
  QStringList header;
  for (int c = 0; c < table_->columnCount(); ++c) header << table_->horizontalHeaderItem(c)->text();
  lines << header.join(QLatin1Char('\t'));
  for (int row = 0; row < table_->rowCount(); ++row) {
    QStringList cells;
    for (int c = 0; c < table_->columnCount(); ++c) {
      const QTableWidgetItem* item = table_->item(row, c);
      cells << (item ? item->text() : QString());
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

void PeakTableWindow::copyToClipboard() const { QApplication::clipboard()->setText(tabSeparatedText()); }

}  // namespace ge::gui
