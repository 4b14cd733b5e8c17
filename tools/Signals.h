// How zotprs ends when it is told to stop (SIGINT, SIGTERM, SIGHUP) or passes its
// file-size limit (SIGXFSZ): the handler wipes the progress line when one is drawn
// and removes the temporary file of a pending --output (RemovePendingOutput), then
// ends the process with status 128 + the signal; without a pending output the
// signal then takes its default course. A signal the process ignores (as nohup
// makes it) stays ignored.
#pragma once

#include <signal.h>

namespace zot::tool {

// Installs the handler for its lifetime and puts the previous dispositions back
// after. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_[4];
};

}  // namespace zot::tool
