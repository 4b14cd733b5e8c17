// Helpers shared by the host's tests: draining walks and naming what they deliver.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ZOTHandle.h"
#include "ZOTSpecIterator.h"
#include "host/Assembly.h"

namespace zot::host::testing {

// Every element the walk delivers up to its first negative result; takes the walk.
inline std::vector<ZOTBaseUnknown_var> Drain(ZOTSpecIterator* walk) {
  std::unique_ptr<ZOTSpecIterator> owned(walk);
  std::vector<ZOTBaseUnknown_var> out;
  ZOTBaseUnknown_var element;
  while (owned->NextElement(element) >= 0) out.push_back(element);
  return out;
}

// "F" for the reference's own component (its defining feature), "-" for null, else the
// instance's name; space separated.
inline std::string Names(const std::vector<ZOTBaseUnknown_var>& elements, Assembly& assembly,
                         Reference& reference) {
  std::string out;
  for (const ZOTBaseUnknown_var& e : elements) {
    if (!out.empty()) out += ' ';
    if (e == nullptr) {
      out += '-';
    } else if (ZOTIProduct_var(e) == reference.product()) {
      out += 'F';
    } else {
      std::string name = "?";
      for (Instance* i : assembly.GetReference(reference.name()).Instances())
        if (i->component() == e.get()) name = i->name();
      out += name;
    }
  }
  return out;
}

}  // namespace zot::host::testing
