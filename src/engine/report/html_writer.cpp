#include "engine/report/html_writer.h"

#include <algorithm>

namespace ge {

std::string htmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

HtmlWriter::HtmlWriter(std::string title) : title_(std::move(title)) {}

void HtmlWriter::heading(int level, std::string_view text) {
  const std::string h = "h" + std::to_string(std::clamp(level, 1, 4));
  body_ += "<" + h + ">" + htmlEscape(text) + "</" + h + ">\n";
}

void HtmlWriter::paragraph(std::string_view text) { body_ += "<p>" + htmlEscape(text) + "</p>\n"; }

void HtmlWriter::facts(const std::vector<std::pair<std::string, std::string>>& rows) {
  body_ += "<table class=\"facts\">\n";
  for (const auto& [label, value] : rows)
    body_ += "<tr><th>" + htmlEscape(label) + "</th><td>" + htmlEscape(value) + "</td></tr>\n";
  body_ += "</table>\n";
}

void HtmlWriter::table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
                       const std::vector<bool>& numeric) {
  auto cell = [&numeric](const char* tag, std::size_t col, const std::string& text) {
    const bool right = col < numeric.size() && numeric[col];
    return std::string("<") + tag + (right ? " class=\"num\">" : ">") + htmlEscape(text) + "</" + tag + ">";
  };
  body_ += "<table class=\"data\">\n<thead><tr>";
  for (std::size_t c = 0; c < header.size(); ++c) body_ += cell("th", c, header[c]);
  body_ += "</tr></thead>\n<tbody>\n";
  for (const auto& row : rows) {
    body_ += "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) body_ += cell("td", c, row[c]);
    body_ += "</tr>\n";
  }
  body_ += "</tbody></table>\n";
}

void HtmlWriter::raw(std::string_view markup) {
  body_ += markup;
  body_ += "\n";
}

std::string HtmlWriter::finish() const {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + htmlEscape(title_) +
         "</title>\n<style>\n"
         "body{font-family:Helvetica,Arial,sans-serif;font-size:10pt;max-width:190mm;margin:10mm auto;color:#000}\n"
         "h1{font-size:16pt}h2{font-size:13pt;border-bottom:1px solid #888}h3{font-size:11pt}\n"
         "table{border-collapse:collapse;margin:4pt 0}\n"
         "table.data th,table.data td{border:1px solid #999;padding:2pt 5pt}\n"
         "table.data th{background:#e8e8e8}table.facts th{text-align:left;padding-right:12pt;font-weight:normal;"
         "color:#444}\n"
         "td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}\n"
         "@media print{body{margin:0}}\n"
         "</style>\n</head>\n<body>\n" +
         body_ + "</body>\n</html>\n";
}

}  // namespace ge
