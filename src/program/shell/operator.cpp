#include "program/shell/operator.h"

namespace ge {

std::tm SystemClock::now() const {
  std::time_t t = std::time(nullptr);
  std::tm out{};
  localtime_r(&t, &out);
  return out;
}

}  // namespace ge
