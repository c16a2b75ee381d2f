#pragma once

#include <QtCore/qglobal.h>

#if defined(REPORTFW_LIBRARY)
#  define REPORTFW_EXPORT Q_DECL_EXPORT
#else
#  define REPORTFW_EXPORT Q_DECL_IMPORT
#endif

// Defined in a build under a sanitizer (AddressSanitizer, LeakSanitizer,
// ThreadSanitizer), which keeps the work a plain build may skip or must not
// do under one (a whole teardown for the leak check, deep-bound libraries).
#if defined(__has_feature)
#  if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer) || __has_feature(thread_sanitizer)
#    define RPFW_SANITIZED 1
#  endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#  define RPFW_SANITIZED 1
#endif
