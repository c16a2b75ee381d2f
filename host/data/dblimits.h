#pragma once

// The limits of the company database's work, apart from the connection
// itself, so that settings can hold them without the database's header.

#include "core/reportfw_global.h"

#include <optional>

// How long the database may take. A limit that is reached ends the attempt
// with an error that names it.
struct REPORTFW_EXPORT DbLimits {
    int connectSeconds = 10;     // reaching the server and signing in; 0: the driver's own
    int statementSeconds = 600;  // one statement; 0: none
    // Either limit is at most this: PostgreSQL takes its statement limit in
    // milliseconds in an int, and no limit longer than 24 days is meant.
    static constexpr int maxSeconds = 2147483;
    // PostgreSQL's parallel workers per gather for every session, 0..64;
    // outside that range (the default): the server's own choice, nothing sent.
    int parallelWorkers = -1;
    static constexpr int maxParallelWorkers = 64;
    static constexpr bool workersInRange(int n) { return n >= 0 && n <= maxParallelWorkers; }
    bool parallelWorkersSet() const { return workersInRange(parallelWorkers); }
    // PostgreSQL's partitionwise aggregation, and asynchronous append with
    // it, for every session: on, a company whose line tables are partitioned
    // over several servers has each server sum its own part; unset (the
    // default): the server's own settings, nothing sent.
    std::optional<bool> partitionwiseAggregate;
};
