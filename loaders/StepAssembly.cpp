// Faults inside the reader jump to the OCC_CATCH_SIGNALS below (StepSignals.h).
#ifndef OCC_CONVERT_SIGNALS  // Open CASCADE's CMake package defines it for some builds
#define OCC_CONVERT_SIGNALS
#endif

#include "StepAssembly.h"

#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressIndicator.hxx>
#include <Message_ProgressScope.hxx>
#include <NCollection_DataMap.hxx>
#include <STEPCAFControl_ExternFile.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_Tool.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <memory>
#include <new>
#include <streambuf>
#include <utility>
#include <vector>

#include "SourceFile.h"
#include "StepFileCheck.h"
#include "StepModelCheck.h"
#include "StepReferences.h"
#include "StepSignals.h"
#include "StepStructure.h"
#include "StepTextStream.h"
#include "TextEscape.h"
#include "XcafAssembly.h"

namespace zot::tool {
namespace {

// Keeps what Open CASCADE reports as failures or alarms, one message a line.
class CollectingPrinter : public Message_Printer {
 public:
  const std::string& text() const { return text_; }

 protected:
  void send(const TCollection_AsciiString& message, const Message_Gravity gravity) const override {
    if (gravity < Message_Alarm) return;
    if (!text_.empty()) text_ += "; ";
    text_ += message.ToCString();
  }

 private:
  mutable std::string text_;
};

// `text` without the memory addresses Open CASCADE prints before an exception's type
// ("0x561895c3c4d0 : Standard_Failure: ..."): they say nothing about the file and
// differ from run to run.
std::string WithoutAddresses(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    if (text.compare(at, 2, "0x") == 0 &&
        (at == 0 || !std::isalnum(static_cast<unsigned char>(text[at - 1])))) {
      end = at + 2;
      while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end]))) ++end;
    }
    if (end - at < 2 + 6) {  // not an address: a short hex number stays
      out += text[at++];
      continue;
    }
    if (text.compare(end, 3, " : ") == 0) end += 3;
    at = end;
  }
  return out;
}

// While it lives, the default messenger prints nothing and collects instead; the
// printers it had come back on destruction.
class QuietMessenger {
 public:
  QuietMessenger()
      : messenger_(Message::DefaultMessenger()),
        saved_(messenger_->Printers()),
        printer_(new CollectingPrinter) {
    messenger_->ChangePrinters().Clear();
    messenger_->AddPrinter(printer_);
  }
  ~QuietMessenger() { messenger_->ChangePrinters() = saved_; }
  QuietMessenger(const QuietMessenger&) = delete;
  QuietMessenger& operator=(const QuietMessenger&) = delete;

  // "; the reader said: ..." (escaped and capped), or "" when it said nothing.
  std::string Said() const {
    const std::string& text = printer_->text();
    return text.empty() ? std::string() : "; the reader said: " + QuoteText(WithoutAddresses(text));
  }

 private:
  Handle(Message_Messenger) messenger_;
  Message_SequenceOfPrinters saved_;
  Handle(CollectingPrinter) printer_;
};

// An XCAF document, closed on destruction.
class XcafDocument {
 public:
  XcafDocument() : application_(XCAFApp_Application::GetApplication()) {
    application_->NewDocument("MDTV-XCAF", document_);
  }
  ~XcafDocument() {
    if (!document_.IsNull() && document_->IsOpened()) application_->Close(document_);
  }
  XcafDocument(const XcafDocument&) = delete;
  XcafDocument& operator=(const XcafDocument&) = delete;

  Handle(TDocStd_Document) & get() { return document_; }

 private:
  Handle(XCAFApp_Application) application_;
  Handle(TDocStd_Document) document_;
};

const char* StatusText(IFSelect_ReturnStatus status) {
  switch (status) {
    case IFSelect_RetVoid:
      return "it holds no entity";
    case IFSelect_RetError:
      return "it is not valid STEP (a syntax error or a truncated file)";
    case IFSelect_RetFail:
      return "it could not be read";
    case IFSelect_RetStop:
      return "reading it was stopped";
    default:
      return "it could not be read";
  }
}

using StepResult = Expected<LoadedAssembly, std::string>;

// What stops a load before it ends: its timeout, or the caller's interruption (polled
// at most every kPollInterval, as the poll may cost a lock). Open CASCADE's transfer
// asks it through its progress ranges; the load asks it between phases.
class LoadBreak : public Message_ProgressIndicator {
 public:
  explicit LoadBreak(const StepLoadOptions& options)
      : options_(options),
        deadline_(options.timeoutSeconds > 0
                      ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(options.timeoutSeconds))
                      : Clock::time_point::max()) {}

  Standard_Boolean UserBreak() override { return !Reason().empty(); }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}

  // "" while the load may go on, else why it stops; once stopped it stays stopped.
  const std::string& Reason() {
    if (!reason_.empty()) return reason_;
    const Clock::time_point now = Clock::now();
    if (now >= deadline_) {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", options_.timeoutSeconds);
      reason_ = std::string("the load lasted longer than its timeout of ") + seconds +
                " s (--timeout SECONDS moves it)";
    } else if (options_.interrupted && now - polled_ >= kPollInterval) {
      polled_ = now;
      if (options_.interrupted()) reason_ = "the load was interrupted";
    }
    return reason_;
  }

  // Tells the caller that `phase` begins; true when the load is to stop instead.
  bool Begin(const char* phase) {
    if (!Reason().empty()) return true;
    if (options_.phase) options_.phase(phase);
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kPollInterval{20};

  const StepLoadOptions& options_;
  Clock::time_point deadline_;
  Clock::time_point polled_{};
  std::string reason_;
};

// Reads `source` in chunks, and ends as if at the end of the file once `stop` says the
// load is to stop, so that a long parse ends within a chunk of it.
class StoppingBuffer : public std::streambuf {
 public:
  StoppingBuffer(std::streambuf& source, LoadBreak& stop)
      : source_(source), stop_(stop), chunk_(kChunk) {}

 protected:
  int_type underflow() override {
    if (!stop_.Reason().empty()) return traits_type::eof();
    const std::streamsize got = source_.sgetn(chunk_.data(), kChunk);
    if (got <= 0) return traits_type::eof();
    setg(chunk_.data(), chunk_.data(), chunk_.data() + got);
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  static constexpr std::streamsize kChunk = 1 << 16;

  std::streambuf& source_;
  LoadBreak& stop_;
  std::vector<char> chunk_;
};

// The whole load, under the containment of `LoadStepAssembly`. `path` is canonical, so
// that the reader resolves references against the file's own folder; `fileName` is the
// name the file was given by (a symbolic link's own); `fd` as LoadStepAssembly has it.
StepResult ReadAndDescribe(const std::string& path, const std::string& fileName,
                           const LoadOptions& options, const QuietMessenger& quiet,
                           StepFileGate& gate, int fd) {
  Handle(LoadBreak) stop = new LoadBreak(options.step);
  const std::string unsafe = fd >= 0 ? CheckStepFileBytes(fd) : CheckStepFileBytes(path);
  if (!unsafe.empty()) return StepResult(unsafe);
  const StepFileGate::Named read = gate.Master(path, fd, options.step.allowReferencesOutside);
  if (!read.problem.empty()) return StepResult(read.problem);
  if (stop->Begin("parse")) return StepResult(stop->Reason());
  // Shared: the loaded assembly keeps it open for the XCAF host when asked to.
  auto document = std::make_shared<XcafDocument>();
  // Released once the document is filled: its model and transfer results would
  // otherwise sit beside what the description or the check builds.
  auto reader = std::make_unique<STEPCAFControl_Reader>();
  reader->SetNameMode(true);
  reader->SetColorMode(true);   // the invisibility of components comes with the colours
  reader->SetLayerMode(false);  // layers carry nothing mapped, and XCAF leaks their graph
  reader->SetPropsMode(false);
  reader->SetGDTMode(false);
  reader->SetMatMode(false);
  reader->SetViewMode(false);
  // Parsed from a stream of our own: the file's text as the exchange structure means
  // it (StepTextStream.h), ending early once the load is to stop, since Open CASCADE's
  // parser offers no progress of its own. The name is the gate's, against whose folder
  // the reader resolves the file's references.
  auto file = std::make_shared<std::filebuf>();
  if (file->open(read.path, std::ios::in | std::ios::binary) == nullptr) {
    return StepResult(std::string("cannot open: ") + std::strerror(errno));
  }
  StepTextBuffer text(std::move(file));
  StoppingBuffer stopping(text, *stop);
  std::istream stream(&stopping);
  const IFSelect_ReturnStatus status = reader->ChangeReader().ReadStream(read.path.c_str(), stream);
  if (!stop->Reason().empty()) return StepResult(stop->Reason());
  // A failed read leaves the reader in a state Transfer cannot take.
  if (status != IFSelect_RetDone) {
    return StepResult(std::string("not a readable STEP file: ") + StatusText(status) +
                      quiet.Said());
  }
  if (stop->Begin("structure")) return StepResult(stop->Reason());
  // The transfer dereferences what a failed entity or a dangling reference leaves null.
  const Handle(XSControl_WorkSession)& session = reader->ChangeReader().WS();
  const std::string problem = StepModelProblem(session);
  if (!problem.empty()) return StepResult(problem);
  Expected<StepReferences, std::string> references =
      CheckStepReferences(path, session, options.step, gate);
  if (!references) return StepResult(references.error());
  if (options.step.structurePass && BindStepStructure(session, [&stop] {
                                      return !stop->Reason().empty();
                                    }) == StepStructureOutcome::kStopped) {
    return StepResult(stop->Reason());
  }
  if (stop->Begin("shapes")) return StepResult(stop->Reason());
  const bool transferred = reader->Transfer(document->get(), stop->Start());
  if (!stop->Reason().empty()) return StepResult(stop->Reason());
  if (!transferred) {
    return StepResult("the STEP reader could not transfer the file's shapes" + quiet.Said());
  }
  XcafSource source;
  source.fileName = fileName;
  for (NCollection_DataMap<TCollection_AsciiString, Handle(STEPCAFControl_ExternFile)>::Iterator
           external(reader->ExternFiles());
       external.More(); external.Next()) {
    const Handle(STEPCAFControl_ExternFile)& file = external.Value();
    if (file.IsNull() || file->GetName().IsNull()) continue;
    const std::string name = file->GetName()->ToCString();
    // Every reference checked is read; one the reader resolved elsewhere is not.
    if (file->GetLoadStatus() != IFSelect_RetDone && references.value().skipped.count(name) == 0) {
      return StepResult("the STEP reader could not read the reference \"" + QuoteText(name) + "\"" +
                        quiet.Said());
    }
    if (file->GetLabel().IsNull()) continue;
    TCollection_AsciiString entry;
    TDF_Tool::Entry(file->GetLabel(), entry);
    source.externalFiles.emplace(entry.ToCString(), name);
  }
  reader.reset();
  if (stop->Begin(options.withGeometry ? "meshing" : "description")) {
    return StepResult(stop->Reason());
  }
  LoadOptions describing = options;
  describing.step.interrupted = [&stop] { return !stop->Reason().empty(); };
  StepResult described = LoadedAssembly{};
  std::shared_ptr<xcaf::ShapesRead> checkedShapes;
  if (options.describeLater && options.keepXcafDocument && !options.withGeometry) {
    Expected<std::size_t, std::string> checked =
        CheckXcafDocument(document->get(), source, describing, &checkedShapes);
    if (!checked) return StepResult(checked.error());
    described.value().undescribedInstances = checked.value();
  } else {
    described = DescribeXcafDocument(document->get(), source, describing);
  }
  if (!stop->Reason().empty()) return StepResult(stop->Reason());
  if (!described) return described;
  // The reader converts every length into millimetres.
  if (options.withGeometry) {
    AssemblyGeometry& geometry = described.value().geometry;
    geometry.lengthUnit = "mm";
    geometry.metresPerUnit = 0.001;
    geometry.up = UpAxis::kZ;  // STEP has no up; CAD systems model with z up
    geometry.sourceFile = source.fileName;
  }
  if (options.keepXcafDocument) {
    Handle(TDocStd_Document) held = document->get();
    described.value().xcaf = std::make_shared<XcafDocumentHold>(XcafDocumentHold{
        std::move(document), std::move(held), std::move(source), std::move(checkedShapes)});
  }
  described.value().warnings = std::move(references.value().warnings);
  return described;
}

}  // namespace

Expected<LoadedAssembly, std::string> LoadStepAssembly(const std::string& path,
                                                       const LoadOptions& options, int fd) {
  // The file is read by its canonical path, so that its references resolve against its
  // folder however the path was typed, and never against the current directory.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return StepResult(std::string("cannot open: ") + std::strerror(errno));
  }
  const std::string canonical = resolved;
  QuietMessenger quiet;
  StepFileGate gate;
  StepSignalScope contained;
  try {
    OCC_CATCH_SIGNALS
    return ReadAndDescribe(canonical, FileNameOf(path), options, quiet, gate, fd);
  } catch (const Standard_Failure& failure) {
    const std::string fault = ContainedFault(failure);
    if (!fault.empty()) return StepResult(fault);
    return StepResult("the STEP reader failed: " + QuoteText(failure.GetMessageString()) +
                      quiet.Said());
  } catch (const std::bad_alloc&) {
    return StepResult("out of memory while reading the STEP file");
  } catch (const std::exception& e) {
    return StepResult("the STEP reader failed: " + QuoteText(e.what()));
  }
}

}  // namespace zot::tool
