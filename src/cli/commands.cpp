#include "cli/commands.h"

#include <ostream>

#include "cli/registry.h"

namespace kelvra::cli {
namespace {
constexpr int kExitBadInput = 2;
}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"kelvra-cli: play, analyse and archive draughts from the command line"};
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", "Show help for every command");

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
  RegisterAppCommands(app, registry);

  try {
    app.parse(argc, argv);
    return registry.RunParsed({out, err});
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
    err << "kelvra-cli: " << e.what() << '\n';
    return kExitBadInput;
  }
}

}  // namespace kelvra::cli
