#include "StepReferences.h"

#include <IFSelect_ReturnStatus.hxx>
#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <TCollection_HAsciiString.hxx>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ConfinedFile.h"
#include "StepFileCheck.h"
#include "StepModelCheck.h"
#include "StepTextStream.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// A reference of one file: the name as the file writes it, and the entity number of
// the product definition whose content the referred file is.
struct Reference {
  std::string name;
  Standard_Integer definition;
};

// The references of the model `session` holds that the reader would follow: those
// with a file name and a product definition, in a STEP format (or none given).
std::vector<Reference> ReferencesOf(const Handle(XSControl_WorkSession) & session) {
  STEPConstruct_ExternRefs refs(session);
  refs.LoadExternRefs();
  std::vector<Reference> found;
  for (Standard_Integer i = 1; i <= refs.NbExternRefs(); ++i) {
    const Standard_CString name = refs.FileName(i);
    // A reference named '' is kept: it names no file, which the walk reports.
    if (name == nullptr || refs.ProdDef(i).IsNull()) continue;
    const Handle(TCollection_HAsciiString) format = refs.Format(i);
    if (!format.IsNull() && !format->String().StartsWith("STEP") &&
        !format->String().StartsWith("step")) {
      continue;
    }
    found.push_back({name, session->Model()->Number(refs.ProdDef(i))});
  }
  return found;
}

// A plain prefix test, right only for canonical paths and a folder that ends in '/': "/p/top/"
// does not match "/p/top2/a.stp".
bool Within(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0;
}

// "dir/" of a path.
std::string FolderOfPath(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// Where a reference leads, or why it cannot be followed.
struct Resolution {
  std::string path;  // the reference's path as the reader joins it, "." and ".." gone when confined
  std::string canonical;
  FileDescriptor fd;  // the file opened
  dev_t device = 0;   // and which file it is
  ino_t inode = 0;
  std::string problem;  // "": it can be followed
};

// Opens the reference `name` of the file at `referring` (a path as Resolution has it)
// against that file's folder, as the reader would; confined to `tree` by the open
// itself unless `allowOutside`, and checks what was opened.
Resolution Resolve(const std::string& referring, const std::string& name, const std::string& tree,
                   bool allowOutside) {
  Resolution resolution;
  const auto refused = [&](std::string problem) {
    resolution.problem = std::move(problem);
    return std::move(resolution);
  };
  const std::string outside = "it leads outside the assembly's folder " + QuoteText(tree) +
                              " (--allow-references-outside follows it)";
  if (name.front() == '/' && !allowOutside) return refused(outside);
  if (allowOutside) {
    resolution.path = name.front() == '/' ? name : FolderOfPath(referring) + name;
  } else {
    // Joined as the reader joins it; the gate's private folder holds only what is
    // below its top.
    const std::optional<std::string> below =
        PathBelow(FolderOfPath(referring).substr(tree.size()) + name);
    if (!below || below->empty()) return refused(outside);
    resolution.path = tree + *below;
  }
  ConfinedFile file = allowOutside ? OpenAnywhere(resolution.path)
                                   : OpenConfined(tree, resolution.path.substr(tree.size()));
  if (file.outside) return refused(outside);
  if (file.error == ENOENT || file.error == ENOTDIR) return refused("it does not exist");
  if (file.error == EISDIR) return refused("it is " + NotRegularFile(S_IFDIR));
  if (file.error != 0) {
    return refused(std::string("it cannot be opened: ") + std::strerror(file.error));
  }
  struct stat info {};
  if (::fstat(file.fd.get(), &info) != 0) {
    return refused(std::string("it cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return refused("it is " + NotRegularFile(info.st_mode));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxStepFileBytes) {
    return refused("it is larger than the " + std::to_string(kMaxStepFileBytes >> 20) +
                   " MiB a STEP file may have (" + std::to_string(info.st_size) + " bytes)");
  }
  resolution.canonical = PathOfOpened(file.fd.get());
  if (resolution.canonical.empty()) return refused("it cannot be resolved to a path");
  if (!allowOutside && !Within(resolution.canonical, tree)) return refused(outside);
  resolution.fd = std::move(file.fd);
  resolution.device = info.st_dev;
  resolution.inode = info.st_ino;
  return resolution;
}

// One file of the walk: its path as Resolution has it, its canonical path, its model,
// the references still to follow and what those followed bring, by the product
// definition each gives its content to.
struct Visit {
  std::string path;
  std::string canonical;
  std::pair<dev_t, ino_t> file;  // the file read ({0, 0} for the master)
  Handle(XSControl_WorkSession) session;
  std::vector<Reference> references;
  Standard_Integer definition;  // in the file below on the walk, the one this file fills
  std::size_t next = 0;
  std::map<int, StepOccurrences> external{};
};

// A file the walk has left: the file read and what its products expand to.
struct Checked {
  std::pair<dev_t, ino_t> file;
  StepOccurrences occurrences;
};

}  // namespace

StepFileGate::~StepFileGate() {
  for (auto made = made_.rbegin(); made != made_.rend(); ++made) {
    ::unlinkat(AT_FDCWD, made->first.c_str(), made->second ? AT_REMOVEDIR : 0);
  }
}

StepFileGate::Named StepFileGate::Master(const std::string& canonical, int fd, bool allowOutside) {
  using Result = Named;
  tree_ = FolderOfPath(canonical);
  if (allowOutside) return Result{canonical, ""};
  ConfinedFile file;
  if (fd >= 0) {
    file.fd = FileDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!file.fd.valid()) file.error = errno;
  } else {
    file = OpenAnywhere(canonical);
  }
  if (file.error != 0) return Result{"", std::string("cannot open: ") + std::strerror(file.error)};
  const char* temporary = std::getenv("TMPDIR");
  std::string pattern =
      std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
      "/zotprs-step-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Result{"", std::string("cannot make a private folder for the STEP reader: ") +
                          std::strerror(errno)};
  }
  folder_ = pattern + "/";
  made_.emplace_back(pattern, true);
  return Place(canonical, std::move(file.fd));
}

StepFileGate::Named StepFileGate::Place(const std::string& path, FileDescriptor fd) {
  using Result = Named;
  if (folder_.empty()) return Result{path, ""};
  const std::string relative = path.substr(tree_.size());
  const std::string placed = folder_ + relative;
  if (placed_.count(relative) != 0) return Result{placed, ""};
  // The folders on the way, made as the references name them.
  for (std::size_t slash = relative.find('/'); slash != std::string::npos;
       slash = relative.find('/', slash + 1)) {
    const std::string folder = folder_ + relative.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) == 0) {
      made_.emplace_back(folder, true);
    } else if (errno != EEXIST) {
      return Result{"", std::string("cannot make a private folder for the STEP reader: ") +
                            std::strerror(errno)};
    }
  }
  if (::symlink(OpenedPath(fd.get()).c_str(), placed.c_str()) != 0) {
    return Result{"",
                  std::string("cannot name a file for the STEP reader: ") + std::strerror(errno)};
  }
  made_.emplace_back(placed, false);
  placed_.emplace(relative, std::move(fd));
  return Result{placed, ""};
}

Expected<StepReferences, std::string> CheckStepReferences(const std::string& master,
                                                          const Handle(XSControl_WorkSession) &
                                                              session,
                                                          const StepLoadOptions& options,
                                                          StepFileGate& gate) {
  using Result = Expected<StepReferences, std::string>;
  const std::string tree = FolderOfPath(master);
  // Inside the tree a file is shown relative to it, as the references write it.
  const auto shown = [&](const std::string& path) {
    return QuoteText(Within(path, tree) ? path.substr(tree.size()) : path);
  };
  StepReferences checked;
  // The header is not read for the load: what is wrong with it is said, not refused.
  const auto headerWarnings = [&](const Handle(XSControl_WorkSession) & read,
                                  const std::string& path) {
    for (const std::string& failure : StepHeaderFailures(read)) {
      checked.warnings.push_back("the header of " + shown(path) + ": " + QuoteText(failure));
    }
  };
  headerWarnings(session, master);
  std::vector<Visit> walk{{master, master, {0, 0}, session, ReferencesOf(session), 0}};
  // Each file checked, by canonical path, with what its products expand to: counted
  // once, when its last reference is followed, and refused at once past the cap.
  std::map<std::string, Checked> done;
  std::map<std::string, std::string> named;  // the reader keys the files it reads by name
  while (!walk.empty()) {
    if (walk.back().next == walk.back().references.size()) {
      const Visit& file = walk.back();
      const StepOccurrences occurrences =
          CountStepOccurrences(file.session, file.external, options.maxInstances);
      if (occurrences.instances > options.maxInstances) {
        return Result(StepInstanceCapProblem(options.maxInstances));
      }
      // Within one file the products' nesting is checked already.
      if (occurrences.throughReferences && occurrences.levels >= kMaxInstanceDepth) {
        return Result("assemblies nest deeper than " + std::to_string(kMaxInstanceDepth) +
                      " levels through the files " + shown(file.canonical) + " refers to");
      }
      done.emplace(file.canonical, Checked{file.file, occurrences});
      const Standard_Integer definition = file.definition;
      walk.pop_back();
      if (walk.empty()) {
        checked.occurrences = occurrences;
      } else {
        walk.back().external[definition] = occurrences;
      }
      continue;
    }
    const Reference reference = walk.back().references[walk.back().next++];
    const std::string referring = walk.back().path;
    const std::string what =
        "the reference \"" + QuoteText(reference.name) + "\" in " + shown(walk.back().canonical);
    Resolution resolution;
    if (reference.name.empty()) {
      resolution.problem = "it names no file";
    } else {
      resolution = Resolve(referring, reference.name, tree, options.allowReferencesOutside);
    }
    if (!resolution.problem.empty()) {
      if (!options.skipMissingReferences) {
        return Result(what + " cannot be followed: " + resolution.problem);
      }
      checked.skipped.insert(reference.name);
      checked.warnings.push_back("skipped " + what + ": " + resolution.problem);
      continue;
    }
    const std::string& path = resolution.canonical;
    for (std::size_t i = 0; i < walk.size(); ++i) {
      if (walk[i].canonical != path) continue;
      std::string cycle;
      for (std::size_t j = i; j < walk.size(); ++j) cycle += shown(walk[j].canonical) + " -> ";
      return Result("reference cycle: " + cycle + shown(path) + " (" + what + " leads back)");
    }
    const auto known = named.emplace(reference.name, path);
    if (known.first->second != path) {
      return Result(what + " leads to " + shown(path) + ", but another file's reference of that " +
                    "name leads to " + shown(known.first->second) +
                    ", and the reader takes every reference of one name for one file");
    }
    const std::pair<dev_t, ino_t> file{resolution.device, resolution.inode};
    const auto read = done.find(path);
    if (read != done.end()) {
      // Read already by another name, which the reader opens too.
      if (read->second.file != file) {
        return Result(what + " leads to a file replaced while it was read");
      }
      walk.back().external[reference.definition] = read->second.occurrences;
      const StepFileGate::Named placed = gate.Place(resolution.path, std::move(resolution.fd));
      if (!placed.problem.empty()) return Result(what + ": " + placed.problem);
      continue;
    }
    if (walk.size() >= static_cast<std::size_t>(kMaxStepReferenceDepth)) {
      return Result(what + " nests files deeper than " + std::to_string(kMaxStepReferenceDepth) +
                    " levels");
    }
    const std::string unsafe = CheckStepFileBytes(resolution.fd.get());
    if (!unsafe.empty()) return Result(what + " leads to a file that is refused: " + unsafe);
    const StepFileGate::Named placed = gate.Place(resolution.path, std::move(resolution.fd));
    if (!placed.problem.empty()) return Result(what + ": " + placed.problem);
    Handle(XSControl_WorkSession) referred = new XSControl_WorkSession;
    referred->SelectNorm("STEP");
    STEPControl_Reader reader(referred, Standard_False);
    if (ReadStepText(reader, placed.path) != IFSelect_RetDone) {
      return Result(what + " leads to a file that is not readable STEP");
    }
    const std::string problem = StepModelProblem(referred);
    if (!problem.empty()) return Result(what + " leads to a file that is refused: " + problem);
    headerWarnings(referred, path);
    walk.push_back(
        {resolution.path, path, file, referred, ReferencesOf(referred), reference.definition});
  }
  return checked;
}

}  // namespace zot::tool
