#include "gui/activity/activity_window.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>

#include "engine/activity/iso_date.h"
#include "engine/activity/plausibility.h"
#include "engine/library/library_reader.h"
#include "engine/report/activity_report.h"
#include "gui/analysis/desktop_library.h"
#include "program/shell/file_system.h"

namespace ge::gui {
namespace {

// The window's own texts: Hungarian for language 1, English otherwise.
QString tr2(int nyelv, const char* hu, const char* en) { return QString::fromUtf8(nyelv == 1 ? hu : en); }

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::string utf8(const QString& s) { return s.trimmed().toStdString(); }

}  // namespace

QString activityMenuText(int nyelv) { return tr2(nyelv, "Aktivitások…", "Activities…"); }

ActivityWindow::ActivityWindow(Session& s, QWidget* owner) : QWidget(owner, Qt::Window), s_(s) {
  setObjectName(QStringLiteral("activityWindow"));
  const int n = s_.st.nyelv;
  setWindowTitle(tr2(n, "Aktivitások", "Activities"));
  auto* form = new QFormLayout;
  auto fileRow = [&](QLineEdit*& field, const char* name, const QString& filter) {
    field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    auto* browse = new QPushButton(QStringLiteral("…"), this);
    connect(browse, &QPushButton::clicked, this, [this, field, filter] { chooseFile(field, filter); });
    auto* row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(browse);
    return row;
  };
  form->addRow(tr2(n, "Hatásfok-fájl", "Efficiency file"),
               fileRow(efficiency_, "efficiencyFile", QStringLiteral("JSON (*.json)")));
  form->addRow(tr2(n, "Háttérspektrum", "Background spectrum"), fileRow(background_, "backgroundFile", QString()));
  // Empty: the shipped library; a file adds nuclides or overrides lines for
  // this window and the automatic analysis alike.
  form->addRow(tr2(n, "Nuklidkönyvtár", "Nuclide library"), fileRow(library_, "libraryFile", QString()));
  library_->setPlaceholderText(tr2(n, "a beépített", "the built-in one"));
  mass_ = new QDoubleSpinBox(this);
  mass_->setObjectName(QStringLiteral("mass"));
  mass_->setRange(0, 1000);
  mass_->setDecimals(4);
  mass_->setSuffix(QStringLiteral(" kg"));
  mass_->setSpecialValueText(tr2(n, "nincs (Bq)", "none (Bq)"));
  form->addRow(tr2(n, "Tömeg", "Mass"), mass_);
  liveTime_ = new QDoubleSpinBox(this);
  liveTime_->setObjectName(QStringLiteral("liveTime"));
  liveTime_->setRange(0, 1e9);
  liveTime_->setDecimals(2);
  liveTime_->setSuffix(QStringLiteral(" s"));
  form->addRow(tr2(n, "Élő idő", "Live time"), liveTime_);
  auto dateField = [&](QLineEdit*& field, const char* name) {
    field = new QLineEdit(this);
    field->setObjectName(QString::fromLatin1(name));
    field->setPlaceholderText(QStringLiteral("YYYY-MM-DDTHH:MM:SS"));
    return field;
  };
  form->addRow(tr2(n, "Mérés kezdete", "Start of the count"), dateField(start_, "startDate"));
  form->addRow(tr2(n, "Referencia-dátum", "Reference date"), dateField(reference_, "referenceDate"));
  form->addRow(tr2(n, "Lezárás dátuma", "Seal date"), dateField(seal_, "sealDate"));
  extrapolate_ = new QCheckBox(tr2(n, "Hatásfok a kalibrált tartományon kívül is (jelölve)",
                                   "Efficiency beyond the calibrated range too (marked)"),
                               this);
  extrapolate_->setObjectName(QStringLiteral("allowExtrapolation"));
  form->addRow(QString(), extrapolate_);

  auto* run = new QPushButton(tr2(n, "Kiértékelés", "Evaluate"), this);
  run->setObjectName(QStringLiteral("evaluate"));
  connect(run, &QPushButton::clicked, this, [this] { evaluate(); });
  save_ = new QPushButton(tr2(n, "Jegyzőkönyv mentése…", "Save report…"), this);
  save_->setObjectName(QStringLiteral("saveReport"));
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, [this] {
    const QString path = QFileDialog::getSaveFileName(this, save_->text(), QString(),
                                                      QStringLiteral("PDF (*.pdf);;HTML (*.html)"));
    if (!path.isEmpty()) saveReport(path);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(run);
  buttons->addWidget(save_);
  buttons->addStretch();

  table_ = new QTableWidget(0, 7, this);
  table_->setObjectName(QStringLiteral("nuclides"));
  table_->setHorizontalHeaderLabels({tr2(n, "Nuklid", "Nuclide"), tr2(n, "Eredmény", "Result"), QStringLiteral("u"),
                                     tr2(n, "Döntési küszöb", "Decision threshold"),
                                     tr2(n, "Kimutatási határ", "Detection limit"), tr2(n, "Vonalak", "Lines"),
                                     QStringLiteral("Birge")});
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  indices_ = new QLabel(this);
  indices_->setObjectName(QStringLiteral("indices"));
  indices_->setWordWrap(true);
  // A wrapped statement needs its height for the window's width.
  indices_->setMinimumHeight(fontMetrics().lineSpacing() * 3 + 4);
  indices_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  status_->setMinimumHeight(fontMetrics().lineSpacing() * 2 + 4);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(buttons);
  layout->addWidget(table_, 1);
  layout->addWidget(indices_);
  layout->addWidget(status_);
  resize(780, 600);
}

void ActivityWindow::chooseFile(QLineEdit* field, const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(this, QString(), field->text(), filter);
  if (!path.isEmpty()) field->setText(path);
}

void ActivityWindow::say(const QString& text) { status_->setText(text); }

QString ActivityWindow::status() const { return status_->text(); }

void ActivityWindow::syncFromSession() {
  const AnalysisState& st = s_.st;
  spectrum_ = {};
  spectrum_.counts.assign(st.spektrum.begin() + 1, st.spektrum.begin() + 1 + std::max(0, st.chancount));
  if (st.uncalibrated()) {
    spectrum_.analysis.autoCalibrate = {"natural"};
  } else {
    spectrum_.analysis.calibration = ProgramCalibration{st.aa, st.bb, st.cc};
    spectrum_.analysis.calibrationSource = CalibrationSource::Given;
  }
  spectrumName_ = std::filesystem::path(s_.form.shown.path).filename().string();
  // The file shown may know more than the program keeps: real time and start.
  Spectrum file;
  startText_.clear();
  if (!s_.form.shown.path.empty() && !readSpectrumFile(s_.form.shown.path, file)) {
    if (file.realTimeSeconds) spectrum_.timing.realTimeSeconds = *file.realTimeSeconds;
    startText_ = file.startTime;
  }
  liveTime_->setValue(s_.form.shown.liveTimeSeconds.value_or(0));
  start_->setText(fromUtf8(startText_));
  result_.reset();
  save_->setEnabled(false);
  table_->setRowCount(0);
  indices_->clear();
  say(fromUtf8(spectrumName_));
}

bool ActivityWindow::evaluate() {
  const int n = s_.st.nyelv;
  result_.reset();
  save_->setEnabled(false);
  if (spectrum_.counts.empty()) {
    say(tr2(n, "Nincs spektrum.", "No spectrum is shown."));
    return false;
  }
  if (!(liveTime_->value() > 0)) {
    say(tr2(n, "Adja meg az élő időt.", "Give the live time."));
    return false;
  }
  spectrum_.timing.liveTimeSeconds = liveTime_->value();
  auto date = [&](QLineEdit* f, std::optional<std::int64_t>& out) {
    out.reset();
    if (f->text().trimmed().isEmpty()) return true;
    out = parseIsoDate(utf8(f->text()));
    if (!out) say(f->text() + tr2(n, ": nem dátum (ÉÉÉÉ-HH-NN)", ": is no date (YYYY-MM-DD)"));
    return out.has_value();
  };
  std::optional<std::int64_t> start, reference, seal;
  if (!date(start_, start) || !date(reference_, reference) || !date(seal_, seal)) return false;
  spectrum_.timing.start = start;
  // The bounds the command-line tool keeps: times, and dates from 1900 to
  // tomorrow, none after the start of the count.
  auto refused = timingProblem(spectrum_.timing);
  if (!refused) refused = sampleDatesProblem(start, reference, seal, static_cast<std::int64_t>(std::time(nullptr)));
  if (refused) {
    say(fromUtf8(*refused));
    return false;
  }
  if (auto problem = readEfficiencyFile(utf8(efficiency_->text()), curve_, &curveFrom_)) {
    say(fromUtf8(*problem));
    return false;
  }
  if (auto problem = useDesktopLibraryFile(utf8(library_->text()))) {
    say(fromUtf8(*problem));
    return false;
  }
  const NuclideLibrary& lib = desktopLibrary();
  AnalysedBackground bg;
  const bool withBackground = !background_->text().trimmed().isEmpty();
  if (withBackground) {
    ChainSpectrum b;
    if (auto problem = chainSpectrum(utf8(background_->text()), {}, std::nullopt, b)) {
      say(fromUtf8(*problem));
      return false;
    }
    backgroundLive_ = b.timing.liveTimeSeconds;
    bg = analyzeBackground(b, lib);
    if (!bg.ok()) {
      say(fromUtf8(bg.error));
      return false;
    }
  }
  SampleChainOptions o;
  o.activity.massKg = mass_->value();
  o.activity.referenceTime = reference;
  o.activity.sealTime = seal;
  o.activity.allowExtrapolation = extrapolate_->isChecked();
  SampleChainResult r = evaluateSample(spectrum_, withBackground ? &bg : nullptr, curve_, lib, o);
  if (!r.ok()) {
    say(fromUtf8(r.error));
    return false;
  }
  result_ = std::move(r);
  fillTable();
  save_->setEnabled(true);
  std::string said = spectrumName_ + ": " + result_->activities.librarySource;
  for (const std::string& w : curve_.warnings) said += "\n" + curveFrom_.spectrum + ": " + w;
  say(fromUtf8(said));
  return true;
}

void ActivityWindow::fillTable() {
  const auto& nuclides = result_->activities.nuclides;
  table_->setRowCount(static_cast<int>(nuclides.size()));
  for (std::size_t i = 0; i < nuclides.size(); ++i) {
    const NuclideResult& x = nuclides[i];
    int used = 0;
    for (const LineResult& l : x.lines) used += l.used;
    // A row without a value shows its reason in words and no limits beside it.
    const bool value = x.status == ResultStatus::Value;
    const QString cells[] = {fromUtf8(x.name),
                             fromUtf8(reportedResult(x) + (value ? " " + x.unit : std::string()) +
                                      (x.extrapolated ? " (extrapolated)" : "")),
                             value ? fromUtf8(significant(x.u, 2)) : QStringLiteral("-"),
                             value ? fromUtf8(significant(x.limits.decisionThreshold, 2)) : QStringLiteral("-"),
                             value && x.limits.detectionLimit ? fromUtf8(significant(*x.limits.detectionLimit, 2))
                                                              : QStringLiteral("-"),
                             QString::number(used),
                             x.degreesOfFreedom > 0 ? QString::number(x.birge, 'f', 2) : QStringLiteral("-")};
    for (int c = 0; c < 7; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      table_->setItem(static_cast<int>(i), c, item);
    }
  }
  const auto& ix = result_->indices;
  indices_->setText(ix && ix->ok() ? fromUtf8(ix->statement) : ix ? fromUtf8(ix->error) : QString());
}

bool ActivityWindow::saveReport(const QString& path) {
  if (!result_) return false;
  ActivityReportInput in;
  in.sample = spectrumName_;
  in.spectrumFile = spectrumName_;
  in.measurementStart = utf8(start_->text());
  in.liveTimeSeconds = spectrum_.timing.liveTimeSeconds;
  in.realTimeSeconds = spectrum_.timing.realTimeSeconds;
  in.referenceDate = utf8(reference_->text());
  in.sealDate = utf8(seal_->text());
  in.massKg = mass_->value();
  if (!background_->text().trimmed().isEmpty()) {
    in.backgroundFile = std::filesystem::path(utf8(background_->text())).filename().string();
    in.backgroundLiveTimeSeconds = backgroundLive_;
  }
  const CalibrationReport& c = result_->analysis.calibration;
  in.aa = c.aa;
  in.bb = c.bb;
  in.cc = c.cc;
  in.calibrationSource = calibrationSourceName(c.source);
  in.efficiencyFile = std::filesystem::path(utf8(efficiency_->text())).filename().string();
  in.efficiencySpectrum = curveFrom_.spectrum;
  in.efficiencyCertificate = curveFrom_.certificate;
  in.efficiency = &curve_;
  in.counts = spectrum_.counts;
  in.activities = &result_->activities;
  in.indices = result_->indices ? &*result_->indices : nullptr;
  in.notes = result_->notes;
  in.programVersion = GAMMAEVAL_VERSION;
  const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
  const std::string bytes = pdf ? activityReportPdf(in) : activityReportHtml(in);
  // The efficiency file and the background are inputs a report must not overwrite.
  const std::vector<std::string> inputs{utf8(efficiency_->text()), utf8(background_->text())};
  if (replaceFileChecked(s_.files, utf8(path), bytes, inputs) != ReplaceProblem::None) {
    say(path + tr2(s_.st.nyelv, ": nem írható", ": cannot be written"));
    return false;
  }
  say(path);
  return true;
}

ActivityWindow* showActivityWindow(QWidget* owner, Session& s) {
  auto* w = owner->findChild<ActivityWindow*>(QStringLiteral("activityWindow"), Qt::FindDirectChildrenOnly);
  if (!w) w = new ActivityWindow(s, owner);
  w->syncFromSession();
  w->show();
  w->raise();
  return w;
}

}  // namespace ge::gui
