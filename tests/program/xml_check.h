// A small well-formedness check and element lookup for the SVG files the
// program writes, so the tests need no XML library.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace ge::testing {

struct XmlElement {
  std::string name;
  std::map<std::string, std::string> attributes;  // entity references resolved
  std::string text;                                // direct text content
};

// Parses `doc`; on success fills `elements` in document order and returns an
// empty string, otherwise returns what is wrong and where.
inline std::string parseXml(const std::string& doc, std::vector<XmlElement>& elements) {
  std::vector<std::size_t> open;  // indexes into elements
  std::size_t i = 0;
  auto err = [&](const std::string& what) { return what + " at byte " + std::to_string(i); };
  auto unescape = [&](const std::string& s, std::string& out) -> bool {
    for (std::size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '<') return false;
      if (s[k] != '&') {
        out += s[k];
        continue;
      }
      const std::size_t semi = s.find(';', k);
      if (semi == std::string::npos) return false;
      const std::string ent = s.substr(k + 1, semi - k - 1);
      if (ent == "amp") out += '&';
      else if (ent == "lt") out += '<';
      else if (ent == "gt") out += '>';
      else if (ent == "quot") out += '"';
      else if (ent == "apos") out += '\'';
      else return false;
      k = semi;
    }
    return true;
  };
  bool root = false;
  while (i < doc.size()) {
    if (doc[i] != '<') {
      const std::size_t next = doc.find('<', i);
      const std::string chunk = doc.substr(i, next == std::string::npos ? std::string::npos : next - i);
      std::string text;
      if (!unescape(chunk, text)) return err("bad character data");
      if (open.empty()) {
        if (text.find_first_not_of(" \t\r\n") != std::string::npos) return err("text outside the root");
      } else {
        elements[open.back()].text += text;
      }
      if (next == std::string::npos) break;
      i = next;
      continue;
    }
    if (doc.compare(i, 5, "<?xml") == 0) {
      const std::size_t end = doc.find("?>", i);
      if (end == std::string::npos || i != 0) return err("bad declaration");
      i = end + 2;
      continue;
    }
    if (doc.compare(i, 2, "</") == 0) {
      const std::size_t end = doc.find('>', i);
      if (end == std::string::npos) return err("unclosed end tag");
      const std::string name = doc.substr(i + 2, end - i - 2);
      if (open.empty() || elements[open.back()].name != name) return err("mismatched </" + name + ">");
      open.pop_back();
      i = end + 1;
      continue;
    }
    // Start tag.
    if (root && open.empty()) return err("second root element");
    std::size_t k = i + 1;
    XmlElement e;
    while (k < doc.size() && (std::isalnum(static_cast<unsigned char>(doc[k])) || doc[k] == ':' || doc[k] == '-')) e.name += doc[k++];
    if (e.name.empty()) return err("bad tag");
    for (;;) {
      while (k < doc.size() && std::isspace(static_cast<unsigned char>(doc[k]))) ++k;
      if (k >= doc.size()) return err("unclosed tag");
      if (doc[k] == '>' || doc.compare(k, 2, "/>") == 0) break;
      std::string an;
      while (k < doc.size() && (std::isalnum(static_cast<unsigned char>(doc[k])) || doc[k] == ':' || doc[k] == '-' || doc[k] == '_')) an += doc[k++];
      if (an.empty() || k + 1 >= doc.size() || doc[k] != '=' || doc[k + 1] != '"') return err("bad attribute in <" + e.name + ">");
      const std::size_t close = doc.find('"', k + 2);
      if (close == std::string::npos) return err("unclosed attribute");
      std::string value;
      if (!unescape(doc.substr(k + 2, close - k - 2), value)) return err("bad attribute value");
      if (!e.attributes.emplace(an, value).second) return err("duplicate attribute " + an);
      k = close + 1;
    }
    const bool selfClosing = doc[k] == '/';
    i = k + (selfClosing ? 2 : 1);
    root = true;
    elements.push_back(std::move(e));
    if (!selfClosing) open.push_back(elements.size() - 1);
  }
  if (!open.empty()) return "unclosed <" + elements[open.back()].name + ">";
  if (!root) return "no root element";
  return {};
}

inline const XmlElement* findById(const std::vector<XmlElement>& els, const std::string& id) {
  for (const XmlElement& e : els) {
    auto it = e.attributes.find("id");
    if (it != e.attributes.end() && it->second == id) return &e;
  }
  return nullptr;
}

// "x,y x,y ..." of a polyline attribute as pairs.
inline std::vector<std::pair<double, double>> pointList(const XmlElement& e, const std::string& attribute) {
  std::vector<std::pair<double, double>> out;
  const std::string& s = e.attributes.at(attribute);
  std::size_t k = 0;
  while (k < s.size()) {
    std::size_t used = 0;
    const double x = std::stod(s.substr(k), &used);
    k += used + 1;  // the comma
    const double y = std::stod(s.substr(k), &used);
    k += used;
    out.emplace_back(x, y);
    while (k < s.size() && s[k] == ' ') ++k;
  }
  return out;
}

// The program's values of a polyline (its `data-points`).
inline std::vector<std::pair<double, double>> polylinePoints(const XmlElement& e) {
  return pointList(e, "data-points");
}

}  // namespace ge::testing
