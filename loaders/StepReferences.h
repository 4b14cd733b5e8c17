// The files of a split STEP assembly (a master file whose components are other STEP
// files, named by external references), resolved and checked before Open CASCADE
// follows any of them, and the gate that keeps its reader to the files checked.
//
// A reference resolves against the folder of the file that names it, never against
// the current directory, and must lead to a regular STEP file inside the master
// file's folder tree (anywhere, when the user allows it); no file may refer, through
// others, back to itself.
#pragma once

#include <XSControl_WorkSession.hxx>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "FileDescriptor.h"
#include "LoadedAssembly.h"
#include "StepModelCheck.h"

namespace zot::tool {

// Files nested deeper than this through references are refused: the reader follows
// each level by recursing.
constexpr int kMaxStepReferenceDepth = 64;

// The files Open CASCADE's STEP reader reads, each opened (and checked) before the
// reader sees it. The reader opens files by name and resolves a reference against
// the folder of the file that names it, so while references are confined to the
// master's folder the gate names every opened file in a private folder of its own,
// laid out as the master's folder is, by a symbolic link to /proc/self/fd/N: the
// reader then reads the very files opened, whatever links in the real folder are
// swapped meanwhile. The private folder goes with the gate. Not thread-safe.
class StepFileGate {
 public:
  StepFileGate() = default;
  ~StepFileGate();
  StepFileGate(const StepFileGate&) = delete;
  StepFileGate& operator=(const StepFileGate&) = delete;

  // The path the reader reads the master file by: `canonical` is its canonical path,
  // `fd` the file open (not owned; -1: opened here). With `allowOutside` references are
  // not confined and every file is read by its own path.
  // A path for the reader, or why there is none.
  struct Named {
    std::string path;
    std::string problem;  // "" when `path` is one
  };

  Named Master(const std::string& canonical, int fd, bool allowOutside);

  // The path the reader reads the file at `path` (the reference as the reader joins
  // it, below the master's folder when confined) by; the gate keeps `fd`.
  Named Place(const std::string& path, FileDescriptor fd);

 private:
  std::string tree_;    // the master's folder, with its '/'
  std::string folder_;  // the private folder, with its '/'; "" when not confined
  std::map<std::string, FileDescriptor> placed_;    // by path below the folder
  std::vector<std::pair<std::string, bool>> made_;  // paths made, true for folders
};

struct StepReferences {
  // The references skipped at the user's request, as the files write them.
  std::set<std::string> skipped;
  std::vector<std::string> warnings;  // one per skipped reference
  StepOccurrences occurrences;        // the master's, through every file checked
};

// Walks every external reference reachable from the master file at `master` (its
// canonical path), whose model `session` holds: each must resolve as said above, be
// a file CheckStepFileBytes accepts, read as STEP and pass the checks of
// StepModelCheck.h. Each file
// it accepts is placed through `gate` and read as the gate names it. The occurrences
// of every file are counted on its model as the walk leaves it, and an assembly that
// expands beyond options.maxInstances, or nests deeper than kMaxInstanceDepth through
// its files, is refused before any shape is transferred. The error names the
// referring file and the reference (the caller names the master).
Expected<StepReferences, std::string> CheckStepReferences(const std::string& master,
                                                          const Handle(XSControl_WorkSession) &
                                                              session,
                                                          const StepLoadOptions& options,
                                                          StepFileGate& gate);

}  // namespace zot::tool
