// Open CASCADE's own STEPCAFControl_Reader on one STEP file, with the modes the tool's
// STEP road sets, timed by phase: what the road's load is measured against.
//
//   zot_step_transfer FILE   prints "read S transfer S" (seconds), exits 1 on failure
//
// Peak memory is the caller's to measure (scripts/bench.sh runs it under time -v).
#include <IFSelect_ReturnStatus.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zot_step_transfer FILE\n");
    return 2;
  }
  using Clock = std::chrono::steady_clock;
  const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
  Handle(XCAFApp_Application) application = XCAFApp_Application::GetApplication();
  Handle(TDocStd_Document) document;
  application->NewDocument("MDTV-XCAF", document);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  reader.SetLayerMode(false);
  reader.SetPropsMode(false);
  reader.SetGDTMode(false);
  reader.SetMatMode(false);
  reader.SetViewMode(false);
  const Clock::time_point started = Clock::now();
  if (reader.ReadFile(argv[1]) != IFSelect_RetDone) {
    std::fprintf(stderr, "zot_step_transfer: %s: not readable STEP\n", argv[1]);
    return 1;
  }
  const Clock::time_point read = Clock::now();
  if (!reader.Transfer(document)) {
    std::fprintf(stderr, "zot_step_transfer: %s: the transfer failed\n", argv[1]);
    return 1;
  }
  std::printf("read %.3f transfer %.3f\n", seconds(read - started), seconds(Clock::now() - read));
  application->Close(document);
  return 0;
}
