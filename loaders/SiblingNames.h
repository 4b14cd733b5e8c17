// Makes the names of one instance's children unique, as the host and the active path
// need, under one rule for every importer: names are taken in listing order, and a
// name already taken by an earlier sibling gets the suffix ".N" with the smallest
// N >= 2 that gives a name not yet taken ("nut", "nut" -> "nut", "nut.2").
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zot::tool {

class SiblingNames {
 public:
  // `name` itself, or `name` with the suffix that makes it unique among the names
  // taken so far; the result is taken from now on.
  std::string Take(const std::string& name);

 private:
  std::unordered_set<std::string> taken_;
  // Base name -> the N to try next, so that many equal names stay linear.
  std::unordered_map<std::string, unsigned long> next_;
};

}  // namespace zot::tool
