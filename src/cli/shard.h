#pragma once

// --shard K/N: the K-th of N equal parts of a run's openings (or game
// numbers), so that N jobs of a batch system share one run.

#include <string>

namespace kelvra::cli {

struct Shard {
  int k = 1, n = 1;
};

// "K/N" with 1 <= K <= N <= 100000; InputError otherwise.
Shard ParseShard(const std::string& text);

// The numbers first..last of 1..total that shard s takes: consecutive
// blocks whose sizes differ by at most one, together covering 1..total
// once. A shard of more shards than numbers may be empty (last < first).
struct ShardRange {
  int first = 1, last = 0;
};
ShardRange RangeOfShard(int total, Shard s);

}  // namespace kelvra::cli
