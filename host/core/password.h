#pragma once

// Users' passwords as the company database keeps them: never the password,
// only a salted, deliberately slow PBKDF2-HMAC-SHA256 digest with its
// iteration count, in one text:
//   pbkdf2-sha256$ITERATIONS$SALT$DIGEST      (salt and digest in base64)

#include "core/reportfw_global.h"

#include <QByteArray>
#include <QString>

namespace PasswordHash {

// New digests take this many iterations (about a fifth of a second here).
inline constexpr int DefaultIterations = 100000;
// A stored count above the ceiling is a damaged digest, not a sign-in that
// may take minutes: the host's setting (signin/maxPasswordIterations) sets
// the ceiling, this by default, at most MaxIterations.
inline constexpr int DefaultMaxIterations = 1000000;
inline constexpr int MaxIterations = 10000000;

// PBKDF2 (RFC 8018) with HMAC-SHA256.
REPORTFW_EXPORT QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations,
                                        int length);

// The stored text for a password, with a fresh random 16-byte salt.
REPORTFW_EXPORT QString make(const QString &password, int iterations = DefaultIterations);
// The same with a given salt (tests, and reproducible demo files).
REPORTFW_EXPORT QString make(const QString &password, int iterations, const QByteArray &salt);

// True when stored is a digest this host reads (see verify).
REPORTFW_EXPORT bool readable(const QString &stored, int maxIterations = DefaultMaxIterations);

enum class Check { Match, Mismatch, Malformed };
// Compares in constant time. Malformed: the stored text is not a digest this
// host reads (empty, another scheme, a count below 1 or above maxIterations).
REPORTFW_EXPORT Check verify(const QString &password, const QString &stored,
                             int maxIterations = DefaultMaxIterations);

} // namespace PasswordHash
