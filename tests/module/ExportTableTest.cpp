// The library's dynamic symbol table against the expected export table
// (ExportTable.txt): nothing missing, nothing extra.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// An exported symbol: its Itanium name and the name nm prints demangled.
using Symbol = std::pair<std::string, std::string>;

struct PipeCloser {
  void operator()(std::FILE* pipe) const { pclose(pipe); }
};

// The symbol names of `nm <options> <library>`, in the symbol table's order.
std::vector<std::string> NmNames(const std::string& options) {
  const std::string command =
      std::string(ZOT_NM) + " " + options + " '" + ZOT_PRSEXPORT_LIBRARY + "'";
  std::unique_ptr<std::FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
  std::vector<std::string> names;
  if (!pipe) return names;
  std::string line;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe.get())) {
    line += buffer;
    if (line.empty() || line.back() != '\n') continue;
    line.pop_back();
    // "<address> <type> <name>"; a demangled name may hold spaces.
    std::istringstream fields(line);
    std::string address, type;
    fields >> address >> type;
    std::string name;
    std::getline(fields >> std::ws, name);
    names.push_back(name);
    line.clear();
  }
  return names;
}

// The defined dynamic symbols, each with its demangled name.
std::set<Symbol> DefinedDynamicSymbols() {
  // -p keeps the symbol table's order, so the two listings pair up line by line.
  const std::vector<std::string> mangled = NmNames("-D --defined-only -p");
  const std::vector<std::string> demangled = NmNames("-D --defined-only -p -C");
  std::set<Symbol> symbols;
  if (mangled.size() != demangled.size()) return symbols;
  for (std::size_t i = 0; i < mangled.size(); ++i) symbols.emplace(mangled[i], demangled[i]);
  return symbols;
}

struct ExportTable {
  std::set<Symbol> required;
  std::set<Symbol> optional;
};

ExportTable ReadExportTable(const std::string& path) {
  ExportTable table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::set<Symbol>* into = &table.required;
    if (line[0] == '?') {
      into = &table.optional;
      line.erase(0, 1);
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "export table line without a tab: " << line;
      continue;
    }
    into->emplace(line.substr(0, tab), line.substr(tab + 1));
  }
  return table;
}

std::string Describe(const std::vector<Symbol>& symbols) {
  std::string text;
  for (const Symbol& s : symbols) text += "\n  " + s.second + "    [" + s.first + "]";
  return text;
}

TEST(ExportTable, DynamicSymbolsAreExactlyTheExportTable) {
  const ExportTable expected = ReadExportTable(ZOT_EXPORT_TABLE);
  ASSERT_FALSE(expected.required.empty()) << "cannot read " << ZOT_EXPORT_TABLE;
  const std::set<Symbol> actual = DefinedDynamicSymbols();
  ASSERT_FALSE(actual.empty()) << "no symbols from " << ZOT_NM << " for " << ZOT_PRSEXPORT_LIBRARY;

  std::vector<Symbol> missing;
  for (const Symbol& s : expected.required)
    if (!actual.count(s)) missing.push_back(s);
  std::vector<Symbol> extra;
  for (const Symbol& s : actual)
    if (!expected.required.count(s) && !expected.optional.count(s)) extra.push_back(s);

  EXPECT_TRUE(missing.empty()) << "missing from the library:" << Describe(missing);
  EXPECT_TRUE(extra.empty()) << "exported but not in the export table:" << Describe(extra);
}

}  // namespace
