/*
 * Inserting into one set both tests and claims a name, whether plain or suffixed.
 */
#include "SiblingNames.h"

namespace zot::tool {

std::string SiblingNames::Take(const std::string& name) {
  if (taken_.insert(name).second) return name;
  // An existing counter is kept, not reset to 2.
  unsigned long& n = next_.emplace(name, 2).first->second;
  for (;; ++n) {
    std::string candidate = name + "." + std::to_string(n);
    if (taken_.insert(candidate).second) return candidate;
  }
}

}  // namespace zot::tool
