// ZOT_ADDRESS_SANITIZER: 1 when the build runs under AddressSanitizer, else 0. The
// platform's pools of memory hand every block to the allocator then, so that a use
// after release and a leak are still caught.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZOT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOT_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZOT_ADDRESS_SANITIZER
#define ZOT_ADDRESS_SANITIZER 0
#endif
