#pragma once

// How command groups plug into kelvra-cli: each group adds its subcommands
// to the application and says what to run when one of them was given.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/engine_params.h"

namespace kelvra::cli {

// A bad argument or input file: reported as one line on stderr, exit code 2.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where commands write: results to out, progress and messages to err.
struct Streams {
  std::ostream& out;
  std::ostream& err;
};

class CommandRegistry {
 public:
  // Runs `action` when `command` was the subcommand given. The action throws
  // InputError for bad input; it may return a nonzero exit code.
  void Add(CLI::App* command, std::function<int(Streams)> action) {
    commands_.push_back({command, std::move(action)});
  }
  // Runs the action of the parsed subcommand; 0 when none was parsed.
  int RunParsed(Streams streams) const {
    for (const auto& c : commands_)
      if (c.command->parsed()) return c.action(streams);
    return 0;
  }

 private:
  struct Entry {
    CLI::App* command;
    std::function<int(Streams)> action;
  };
  std::vector<Entry> commands_;
};

// Command groups.
// A search generation as --generation and analyse --engine give it: 0, 1 or
// 2, the last one optionally with rules left out or added ("2-aspiration",
// "2+lmr+probcut") and with its weights ("2=FILE.kpw", "2=none"; plain "2"
// reads Weights/ of `home`). InputError when the text names none.
void ApplyGeneration(std::uint8_t type, std::string text, const std::filesystem::path& home,
                     TEngineParams& params, Streams s);

void RegisterPositionCommands(CLI::App& app, CommandRegistry& registry);
void RegisterDatabaseCommands(CLI::App& app, CommandRegistry& registry);
void RegisterEngineCommands(CLI::App& app, CommandRegistry& registry);
void RegisterBookCommands(CLI::App& app, CommandRegistry& registry);
void RegisterMatchCommands(CLI::App& app, CommandRegistry& registry);
void RegisterSearchCommands(CLI::App& app, CommandRegistry& registry);
void RegisterExportCommands(CLI::App& app, CommandRegistry& registry);
void RegisterDatabaseToolCommands(CLI::App& app, CommandRegistry& registry);
void RegisterEndgameCommands(CLI::App& app, CommandRegistry& registry);
void RegisterTrainCommands(CLI::App& app, CommandRegistry& registry);
void RegisterAppCommands(CLI::App& app, CommandRegistry& registry);
void RegisterProtocolCommands(CLI::App& app, CommandRegistry& registry);

}  // namespace kelvra::cli
