// What a window shows, kept in the core so every command can be run and
// checked without a window. The Qt windows copy these into their widgets,
// matched by object name ("Label6", "Command1", "enerfit", ...).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ge {

struct Control {
  std::string caption;   // caption or text
  bool enabled = true;
  bool visible = true;
  unsigned colour = 0;   // foreground colour, 0xBBGGRR; 0 = the window's default
};

// Controls of one window by name. Lookups of a name that was never declared
// create it, so a command can write a caption without knowing the inventory.
class Controls {
 public:
  Control& operator[](std::string_view name) {
    auto it = items_.find(name);
    if (it == items_.end()) it = items_.emplace(std::string(name), Control{}).first;
    return it->second;
  }
  const Control* find(std::string_view name) const {
    auto it = items_.find(name);
    return it == items_.end() ? nullptr : &it->second;
  }
  // Caption of a control, empty when it does not exist.
  std::string caption(std::string_view name) const {
    const Control* c = find(name);
    return c ? c->caption : std::string();
  }
  const std::map<std::string, Control, std::less<>>& all() const { return items_; }

 private:
  std::map<std::string, Control, std::less<>> items_;
};

}  // namespace ge
