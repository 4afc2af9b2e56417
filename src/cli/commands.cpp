#include "cli/commands.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/build_info.h"
#include "cli/interrupt.h"
#include "cli/registry.h"

namespace kelvra::cli {
namespace {
constexpr int kExitBadInput = 2;

// The heading each command is listed under in the help, in the order of the
// headings. A command missing here is listed under "Other".
struct CommandGroup {
  const char* heading;
  std::vector<std::string_view> commands;
};
const std::vector<CommandGroup>& CommandGroups() {
  static const std::vector<CommandGroup> groups = {
      {"Positions and rules", {"perft", "divide", "moves", "fen", "new-game"}},
      {"Engine",
       {"analyse", "eval", "play", "bench", "match", "tune", "make-openings", "selfplay",
        "merge-selfplay", "train"}},
      {"Game databases", {"import-pdn", "export-pdn", "db-info", "db-list", "db", "txt2pdn"}},
      {"Opening books", {"book-build", "book-show"}},
      {"Endgame databases", {"egdb-gen", "egdb-plan", "egdb-probe"}},
      {"Engine protocols", {"hub", "dxp"}},
      {"Export", {"export"}},
      {"Program settings", {"config", "lang-show", "lang-rewrite"}},
  };
  return groups;
}

void GroupCommands(CLI::App& app) {
  for (CLI::App* command : app.get_subcommands({})) {
    std::string heading = "Other";
    for (const CommandGroup& g : CommandGroups())
      if (std::find(g.commands.begin(), g.commands.end(), command->get_name()) != g.commands.end())
        heading = g.heading;
    command->group(heading);
  }
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string NearestCommand(std::string_view word, const std::vector<std::string>& commands) {
  // A command that begins with the word ("import" -> "import-pdn") is what
  // the user most likely meant, ahead of one a few letters away.
  if (word.empty()) return {};
  for (const std::string& c : commands)
    if (c.size() > word.size() && c.compare(0, word.size(), word) == 0) return c;
  std::string best;
  std::size_t best_distance = std::max<std::size_t>(2, word.size() / 3) + 1;
  for (const std::string& c : commands) {
    const std::size_t d = EditDistance(word, c);
    if (d < best_distance) {
      best_distance = d;
      best = c;
    }
  }
  return best;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"kelvra-cli: play, analyse and archive draughts from the command line"};
  app.require_subcommand(0, 1);
  app.set_help_all_flag("--help-all", "Show help for every command");
  app.footer("Run kelvra-cli COMMAND --help for the options of a command.");
  bool version = false;
  app.add_flag("--version", version, "Print the version and the commit it was built from");

  CommandRegistry registry;
  RegisterPositionCommands(app, registry);
  RegisterDatabaseCommands(app, registry);
  RegisterEngineCommands(app, registry);
  RegisterBookCommands(app, registry);
  RegisterMatchCommands(app, registry);
  RegisterSearchCommands(app, registry);
  RegisterExportCommands(app, registry);
  RegisterDatabaseToolCommands(app, registry);
  RegisterEndgameCommands(app, registry);
  RegisterTrainCommands(app, registry);
  RegisterAppCommands(app, registry);
  RegisterProtocolCommands(app, registry);
  GroupCommands(app);

  // An unknown first word is a mistyped command: name the nearest one.
  if (argc > 1 && argv[1][0] != '-') {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      const std::string nearest = NearestCommand(argv[1], names);
      err << "kelvra-cli: unknown command \"" << argv[1] << "\""
          << (nearest.empty() ? "" : "; did you mean \"" + nearest + "\"?")
          << " (kelvra-cli --help lists the commands)\n";
      return kExitBadInput;
    }
  }

  try {
    app.parse(argc, argv);
    if (version) {
      out << "kelvra-cli " << kVersion << " (commit " << kBuildCommit << ")\n";
      return 0;
    }
    // Without a command: the list of commands.
    if (app.get_subcommands().empty()) {
      out << app.help();
      return 0;
    }
    const int code = registry.RunParsed({out, err});
    // A command that stopped early on a signal without saying so itself.
    if (code != kExitInterrupted && InterruptRequested()) {
      err << "kelvra-cli: stopped by a signal before the end\n";
      return kExitInterrupted;
    }
    return code;
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::ParseError& e) {
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitBadInput;
  } catch (const InputError& e) {
    // A library that was cancelled by the signal may report it as a failure.
    if (InterruptRequested()) {
      err << "kelvra-cli: stopped by a signal: " << e.what() << '\n';
      return kExitInterrupted;
    }
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitBadInput;
  } catch (const Interrupted& e) {
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitInterrupted;
  }
}

}  // namespace kelvra::cli
