// Engine matches and their start positions: make-openings.
#include <memory>
#include <ostream>
#include <string>

#include "cli/cli_util.h"
#include "cli/registry.h"
#include "db/openings.h"

namespace kelvra::cli {
namespace {

struct OpeningsArgs {
  std::string type_text, out;
  int plies = 4, count = 100;
  std::uint32_t seed = 1;
};

int RunMakeOpenings(const OpeningsArgs& a, Streams s) {
  TOpeningsOptions options;
  options.type = TypeArgument(a.type_text);
  if (a.plies < 0 || a.plies > 200) throw InputError("--plies must be between 0 and 200");
  if (a.count < 1 || a.count > 1000000) throw InputError("--count must be between 1 and 1000000");
  options.plies = a.plies;
  options.count = a.count;
  options.seed = a.seed;
  const TOpeningsResult r = MakeOpeningsDatabase(a.out, options);
  if (!r.ok) {
    s.err << "kelvra-cli: " << r.error << '\n';
    return 1;
  }
  s.out << "openings " << r.written << '\n';
  return 0;
}

}  // namespace

void RegisterMatchCommands(CLI::App& app, CommandRegistry& registry) {
  auto mo = std::make_shared<OpeningsArgs>();
  auto* c = app.add_subcommand("make-openings",
                               "Database of distinct start positions reached by random plies");
  c->add_option("--type", mo->type_text, "Game type: code 1..12 or name")->required();
  c->add_option("--plies", mo->plies, "Random half-moves from the start position");
  c->add_option("--count", mo->count, "Number of openings");
  c->add_option("--seed", mo->seed, "Seed of the random moves");
  c->add_option("--out", mo->out, "Database to write (BASE or BASE.ksd)")->required();
  registry.Add(c, [mo](Streams s) { return RunMakeOpenings(*mo, s); });
}

}  // namespace kelvra::cli
