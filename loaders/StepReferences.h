// The files of a split STEP assembly (a master file whose components are other STEP
// files, named by external references), resolved and checked before Open CASCADE
// follows any of them, and the gate that keeps its reader to the files checked.
//
// A reference resolves against the folder of the file that names it, never against
// the current directory, and must lead to a regular STEP file inside the master
// file's folder tree (anywhere, when the user allows it); no file may refer, through
// others, back to itself.
#pragma once

#include <OSD_FileSystem.hxx>
#include <XSControl_WorkSession.hxx>

#include <set>
#include <string>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "LoadedAssembly.h"
#include "StepModelCheck.h"

namespace zot::tool {

// Files nested deeper than this through references are refused: the reader follows
// each level by recursing.
constexpr int kMaxStepReferenceDepth = 64;

// While it lives, Open CASCADE opens only the files allowed here: every file its
// STEP reader reads is opened through the default file system, which asks this one
// first. Anything else opens as a stream that fails. Not thread-safe: one load at a
// time, as Open CASCADE's file systems are.
class StepFileGate {
 public:
  StepFileGate();
  ~StepFileGate();
  StepFileGate(const StepFileGate&) = delete;
  StepFileGate& operator=(const StepFileGate&) = delete;

  // `canonical`: an absolute path without symbolic links, "." or "..".
  void Allow(const std::string& canonical);

 private:
  Handle(OSD_FileSystem) gate_;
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
// it accepts is allowed through `gate` before it is read. The occurrences of every
// file are counted on its model as the walk leaves it, and an assembly that expands
// beyond options.maxInstances, or nests deeper than kMaxInstanceDepth through its
// files, is refused before any shape is transferred. The error names the
// referring file and the reference (the caller names the master).
Expected<StepReferences, std::string> CheckStepReferences(const std::string& master,
                                                          const Handle(XSControl_WorkSession) &
                                                              session,
                                                          const StepLoadOptions& options,
                                                          StepFileGate& gate);

}  // namespace zot::tool
