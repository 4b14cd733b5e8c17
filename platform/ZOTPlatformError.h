// The platform's error. Every failure the platform raises (a null handle used for a
// call, a failed allocation, a sequence grown past its limit, an injected fault) is
// thrown as this type; the platform never raises anything else.
#pragma once

#include <stdexcept>

class ZOTPlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises ZOTPlatformError with the given message.
[[noreturn]] void ZOTRaiseError(const char* what);

// Raises the platform's null-handle error.
[[noreturn]] void ZOTThrowErrorNullVar();
