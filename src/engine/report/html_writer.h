// A small HTML writer for reports: one self-contained UTF-8 page (styles
// inline, pictures as inline SVG) that any browser shows and prints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ge {

// Text with &, <, >, " and ' written as character references.
std::string htmlEscape(std::string_view text);

class HtmlWriter {
 public:
  explicit HtmlWriter(std::string title);

  void heading(int level, std::string_view text);  // level 1..4
  void paragraph(std::string_view text);
  // Label/value pairs as a two-column list.
  void facts(const std::vector<std::pair<std::string, std::string>>& rows);
  // A table; columns whose flag in `numeric` is set are right-aligned.
  void table(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows,
             const std::vector<bool>& numeric = {});
  // Markup made by the caller (an SVG picture), inserted as it is.
  void raw(std::string_view markup);

  std::string finish() const;

 private:
  std::string title_;
  std::string body_;
};

}  // namespace ge
