#include "StepReferences.h"

#include <IFSelect_ReturnStatus.hxx>
#include <OSD_LocalFileSystem.hxx>
#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <StepBasic_ProductDefinition.hxx>
#include <TCollection_HAsciiString.hxx>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <utility>

#include "StepFileCheck.h"
#include "StepModelCheck.h"
#include "StepTextStream.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// Opens what its owner allowed, through the local file system; anything else as a
// stream that fails, so that the selector does not try the next file system.
class GateFileSystem : public OSD_FileSystem {
 public:
  std::set<std::string> allowed;

  Standard_Boolean IsSupportedPath(const TCollection_AsciiString&) const override {
    return Standard_True;
  }
  Standard_Boolean IsOpenIStream(const std::shared_ptr<std::istream>& stream) const override {
    return local_->IsOpenIStream(stream);
  }
  Standard_Boolean IsOpenOStream(const std::shared_ptr<std::ostream>& stream) const override {
    return local_->IsOpenOStream(stream);
  }
  std::shared_ptr<std::istream> OpenIStream(const TCollection_AsciiString& url,
                                            const std::ios_base::openmode mode,
                                            const int64_t offset,
                                            const std::shared_ptr<std::istream>& old) override {
    if (!Allowed(url)) return Refused<std::istringstream>();
    return local_->OpenIStream(url, mode, offset, old);
  }
  std::shared_ptr<std::ostream> OpenOStream(const TCollection_AsciiString&,
                                            const std::ios_base::openmode) override {
    return Refused<std::ostringstream>();  // the reader writes nothing
  }
  std::shared_ptr<std::streambuf> OpenStreamBuffer(const TCollection_AsciiString& url,
                                                   const std::ios_base::openmode mode,
                                                   const int64_t offset, int64_t* size) override {
    if ((mode & std::ios::out) != 0 || !Allowed(url)) return nullptr;
    return local_->OpenStreamBuffer(url, mode, offset, size);
  }

 private:
  template <typename Stream>
  static std::shared_ptr<Stream> Refused() {
    auto stream = std::make_shared<Stream>();
    stream->setstate(std::ios::failbit);
    return stream;
  }

  bool Allowed(const TCollection_AsciiString& url) const {
    char resolved[PATH_MAX];
    return ::realpath(url.ToCString(), resolved) != nullptr && allowed.count(resolved) != 0;
  }

  Handle(OSD_LocalFileSystem) local_ = new OSD_LocalFileSystem;
};

// A reference of one file: the name as the file writes it.
struct Reference {
  std::string name;
};

// The references of the model `session` holds that the reader would follow: those
// with a file name and a product definition, in a STEP format (or none given).
std::vector<Reference> ReferencesOf(const Handle(XSControl_WorkSession) & session) {
  STEPConstruct_ExternRefs refs(session);
  refs.LoadExternRefs();
  std::vector<Reference> found;
  for (Standard_Integer i = 1; i <= refs.NbExternRefs(); ++i) {
    const Standard_CString name = refs.FileName(i);
    if (name == nullptr || name[0] == '\0' || refs.ProdDef(i).IsNull()) continue;
    const Handle(TCollection_HAsciiString) format = refs.Format(i);
    if (!format.IsNull() && !format->String().StartsWith("STEP") &&
        !format->String().StartsWith("step")) {
      continue;
    }
    found.push_back({name});
  }
  return found;
}

bool Within(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size(), folder) == 0;
}

// "dir/" of a canonical path.
std::string FolderOfPath(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

// Where a reference leads, or why it cannot be followed.
struct Resolution {
  std::string canonical;
  std::string problem;  // "": it can be followed
};

Resolution Resolve(const std::string& referring, const std::string& name, const std::string& tree,
                   bool allowOutside) {
  const auto refused = [](std::string problem) { return Resolution{"", std::move(problem)}; };
  const std::string outside = "it leads outside the assembly's folder " + QuoteText(tree) +
                              " (--allow-references-outside follows it)";
  if (name.front() == '/' && !allowOutside) return refused(outside);
  const std::string joined = name.front() == '/' ? name : FolderOfPath(referring) + name;
  char resolved[PATH_MAX];
  if (::realpath(joined.c_str(), resolved) == nullptr) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return refused("it does not exist");
    return refused(std::string("it cannot be resolved: ") + std::strerror(error));
  }
  const std::string canonical = resolved;
  if (!allowOutside && !Within(canonical, tree)) return refused(outside);
  struct stat info {};
  if (::stat(resolved, &info) != 0) {
    return refused(std::string("it cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return refused("it is " + NotRegularFile(info.st_mode));
  if (static_cast<std::uint64_t>(info.st_size) > kMaxStepFileBytes) {
    return refused("it is larger than the " + std::to_string(kMaxStepFileBytes >> 20) +
                   " MiB a STEP file may have (" + std::to_string(info.st_size) + " bytes)");
  }
  return Resolution{canonical, ""};
}

// One file of the walk: its path and the references still to follow.
struct Visit {
  std::string path;
  std::vector<Reference> references;
  std::size_t next = 0;
};

}  // namespace

StepFileGate::StepFileGate() : gate_(new GateFileSystem) {
  OSD_FileSystem::AddDefaultProtocol(gate_, true);
}

StepFileGate::~StepFileGate() { OSD_FileSystem::RemoveDefaultProtocol(gate_); }

void StepFileGate::Allow(const std::string& canonical) {
  static_cast<GateFileSystem*>(gate_.get())->allowed.insert(canonical);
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
  std::vector<Visit> walk{{master, ReferencesOf(session)}};
  std::set<std::string> done;
  std::map<std::string, std::string> named;  // the reader keys the files it reads by name
  while (!walk.empty()) {
    if (walk.back().next == walk.back().references.size()) {
      done.insert(walk.back().path);
      walk.pop_back();
      continue;
    }
    const Reference reference = walk.back().references[walk.back().next++];
    const std::string referring = walk.back().path;
    const std::string what =
        "the reference \"" + QuoteText(reference.name) + "\" in " + shown(referring);
    const Resolution resolution =
        Resolve(referring, reference.name, tree, options.allowReferencesOutside);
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
      if (walk[i].path != path) continue;
      std::string cycle;
      for (std::size_t j = i; j < walk.size(); ++j) cycle += shown(walk[j].path) + " -> ";
      return Result("reference cycle: " + cycle + shown(path) + " (" + what + " leads back)");
    }
    const auto known = named.emplace(reference.name, path);
    if (known.first->second != path) {
      return Result(what + " leads to " + shown(path) + ", but another file's reference of that " +
                    "name leads to " + shown(known.first->second) +
                    ", and the reader takes every reference of one name for one file");
    }
    if (done.count(path) != 0) continue;
    if (walk.size() >= static_cast<std::size_t>(kMaxStepReferenceDepth)) {
      return Result(what + " nests files deeper than " + std::to_string(kMaxStepReferenceDepth) +
                    " levels");
    }
    const std::string unsafe = CheckStepFileBytes(path);
    if (!unsafe.empty()) return Result(what + " leads to a file that is refused: " + unsafe);
    gate.Allow(path);
    Handle(XSControl_WorkSession) referred = new XSControl_WorkSession;
    referred->SelectNorm("STEP");
    STEPControl_Reader reader(referred, Standard_False);
    if (ReadStepText(reader, path) != IFSelect_RetDone) {
      return Result(what + " leads to a file that is not readable STEP");
    }
    const std::string problem = StepModelProblem(referred);
    if (!problem.empty()) return Result(what + " leads to a file that is refused: " + problem);
    headerWarnings(referred, path);
    walk.push_back({path, ReferencesOf(referred)});
  }
  return checked;
}

}  // namespace zot::tool
