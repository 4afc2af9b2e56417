/*
 * Parses a K/N shard and splits 1..total into N consecutive blocks: K runs from total*(K-1)/N+1
 * through total*K/N.
 */
#include "cli/shard.h"

#include <cstdint>
#include <cstdio>

#include "cli/registry.h"

namespace kelvra::cli {

Shard ParseShard(const std::string& text) {
  Shard s;
  char tail = 0;
  // A trailing character fills tail, so sscanf returns 3 and the text is refused.
  if (std::sscanf(text.c_str(), "%d/%d%c", &s.k, &s.n, &tail) != 2 || s.n < 1 || s.n > 100000 ||
      s.k < 1 || s.k > s.n)
    throw InputError("--shard wants K/N with 1 <= K <= N, not \"" + text + "\"");
  return s;
}

ShardRange RangeOfShard(int total, Shard s) {
  const auto bound = [&](int k) {
    // The product is taken in 64 bits because total times K can exceed int.
    return static_cast<int>(static_cast<std::int64_t>(total) * k / s.n);
  };
  return {bound(s.k - 1) + 1, bound(s.k)};
}

}  // namespace kelvra::cli
