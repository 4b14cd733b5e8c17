// A symbolic link swapped between two targets as fast as the system allows, for the
// tests that a confined file cannot be raced out of its folder.
#pragma once

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace zot::tool::testing {

// While it lives, a thread points `link` at `inside` and at `outside` in turn, each
// time by renaming a fresh link into place, so that `link` always exists.
class SwappedLink {
 public:
  SwappedLink(const std::string& link, const std::string& inside, const std::string& outside)
      : thread_([=] {
          const std::string fresh = link + ".fresh";
          for (bool in = true; !stop_; in = !in) {
            ::unlink(fresh.c_str());
            if (::symlink((in ? inside : outside).c_str(), fresh.c_str()) == 0) {
              ::rename(fresh.c_str(), link.c_str());
            }
          }
        }) {}
  ~SwappedLink() {
    stop_ = true;
    thread_.join();
  }
  SwappedLink(const SwappedLink&) = delete;
  SwappedLink& operator=(const SwappedLink&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zot::tool::testing
