// The engine protocols: hub (our engine behind the Hub protocol on standard
// input and output) and dxp (a game over DamExchange).
#include <unistd.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <string>

#include "cli/build_info.h"
#include "cli/cli_util.h"
#include "cli/interrupt.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "engine/engine_params.h"
#include "protocol/child_process.h"
#include "protocol/dxp_session.h"
#include "protocol/hub_line.h"
#include "protocol/hub_server.h"

namespace kelvra::cli {
namespace {

struct HubArgs {
  std::string type_text = "international", home;
};

int RunHub(const HubArgs& a, Streams s) {
  const std::uint8_t type = TypeArgument(a.type_text);
  if (type == kFrisian || type == kCanadian)
    throw InputError(std::string(GameTypeName[type]) + " has no engine behind the Hub protocol");
  THubServerOptions options;
  options.type = type;
  options.program_folder = ProgramFolder(a.home);
  options.version = kVersion;
  options.send = [s](const std::string& line) { s.out << line << '\n' << std::flush; };
  THubServer server(options);
  // Standard input is read with a short timeout so that the progress lines
  // and the move of a running search go out while the GUI is silent.
  TLineReader input(STDIN_FILENO, kMaxHubLine);
  std::string line;
  for (;;) {
    const auto status = input.Read(line, std::chrono::milliseconds(10));
    if (status == TLineReader::TStatus::Closed) break;
    if (status == TLineReader::TStatus::TooLong) {
      options.send("error message=\"line too long\"");
    } else if (status == TLineReader::TStatus::Line) {
      if (!server.HandleLine(line)) break;
    }
    server.Poll();
  }
  server.Shutdown();
  return 0;
}

struct DxpArgs {
  std::string listen, connect, name = "Kelvra", home, role;
  int games = 1, minutes = 5, moves = 75, threads = 1, hash = 128, back_request = 0;
  bool verbose = false;
};

const char* ResultWord(int result) {
  switch (result) {
    case 1:
      return "1-0";
    case 2:
      return "draw";
    case 3:
      return "0-1";
    default:
      return "unknown";
  }
}

int RunDxp(const DxpArgs& a, Streams s) {
  if (a.listen.empty() == a.connect.empty())
    throw InputError("give either --listen PORT or --connect HOST:PORT");
  if (a.games < 1 || a.games > 10000) throw InputError("--games must be 1..10000");
  if (a.minutes < 1 || a.minutes > 999) throw InputError("--minutes must be 1..999");
  if (a.moves < 0 || a.moves > 999) throw InputError("--moves must be 0..999");
  if (!a.role.empty() && a.role != "initiator" && a.role != "follower")
    throw InputError("--role must be initiator or follower");
  auto port_of = [](const std::string& text) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
      throw InputError("not a port number: " + text);
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) throw InputError("the port must be 1..65535");
    return port;
  };
  auto params = std::make_unique<TEngineParams>();
  DefaultEngineParams(kInternational, *params);
  if (!LoadEvalFunc(ProgramFolder(a.home), kInternational, *params).ok())
    throw InputError("no parameter file for International in " + ProgramFolder(a.home).string());
  TEngineOptions options;
  options.hash_megabytes = a.hash;
  options.threads = a.threads;
  options.program_folder = ProgramFolder(a.home);
  options.root_learning = false;
  auto driver = std::make_unique<TEngineDriver>(options);
  InstallInterruptHandler();

  TDxpConnection connection;
  std::string error;
  if (!a.connect.empty()) {
    const std::size_t colon = a.connect.rfind(':');
    if (colon == std::string::npos || colon == 0) throw InputError("--connect needs HOST:PORT");
    const int port = port_of(a.connect.substr(colon + 1));
    connection = DxpConnect(a.connect.substr(0, colon), port, error);
    if (!connection.Open()) {
      s.err << "kelvra-cli: " << error << '\n';
      return 1;
    }
  } else {
    TDxpListener listener;
    if (std::string e = listener.Listen("", port_of(a.listen)); !e.empty()) {
      s.err << "kelvra-cli: " << e << '\n';
      return 1;
    }
    s.err << "waiting on port " << listener.Port() << '\n';
    connection = listener.Accept(&InterruptFlag(), error);
    if (!connection.Open()) {
      if (InterruptRequested()) return kExitInterrupted;
      s.err << "kelvra-cli: " << error << '\n';
      return 1;
    }
  }

  TDxpSettings settings;
  settings.initiator = a.role.empty() ? !a.connect.empty() : a.role == "initiator";
  settings.name = a.name;
  settings.minutes = a.minutes;
  settings.moves = a.moves;
  settings.games = a.games;
  settings.driver = driver.get();
  settings.params = params.get();
  settings.cancel = &InterruptFlag();
  settings.back_request_after = a.back_request;
  if (a.verbose)
    settings.log = [s](const std::string& line) { s.err << line << '\n'; };
  else
    settings.log = [s](const std::string& line) {
      if (line.rfind("sent ", 0) != 0 && line.rfind("received ", 0) != 0) s.err << line << '\n';
    };
  const TDxpRunResult r = RunDxpSession(connection, kInternational, settings);
  int k = 0;
  for (const TDxpGameRecord& g : r.games)
    s.out << "game " << ++k << " " << g.game->WhiteName << " - " << g.game->BlackName << " "
          << ResultWord(g.result) << " moves " << HalfMovesTo(*g.game, g.game->CurMovPos) << " ("
          << g.reason << ")\n";
  if (InterruptRequested()) return kExitInterrupted;
  if (!r.error.empty()) {
    s.err << "kelvra-cli: " << r.error << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

void RegisterProtocolCommands(CLI::App& app, CommandRegistry& registry) {
  auto h = std::make_shared<HubArgs>();
  auto* c = app.add_subcommand("hub", "Our engine as a Hub engine on standard input and output");
  AddTypeOption(*c, h->type_text,
                "Game type (default international; the variant parameter changes it)");
  AddHomeOption(*c, h->home, "EvalFunc/");
  registry.Add(c, [h](Streams s) { return RunHub(*h, s); });

  auto d = std::make_shared<DxpArgs>();
  auto* x = app.add_subcommand("dxp", "Our engine plays International games over DXP (TCP)");
  x->add_option("--listen", d->listen, "Wait for the other side on this port (27531 is usual)");
  x->add_option("--connect", d->connect, "Connect to HOST:PORT");
  x->add_option("--role", d->role,
                "initiator (asks for games) or follower; default: initiator with --connect");
  x->add_option("--games", d->games, "Initiator: games to play, colours alternating (default 1)");
  x->add_option("--minutes", d->minutes, "Initiator: thinking time in minutes (default 5)");
  x->add_option("--moves", d->moves, "Initiator: moves for that time (default 75)");
  x->add_option("--name", d->name, "Our name in the game request or accept");
  x->add_option("--back-request", d->back_request,
                "Initiator: ask to take back after this many half-moves of game 1 (a test)");
  x->add_flag("--verbose", d->verbose, "Every move sent and received on stderr");
  AddThreadsOption(*x, d->threads);
  AddHashOption(*x, d->hash);
  AddHomeOption(*x, d->home, "EvalFunc/");
  registry.Add(x, [d](Streams s) { return RunDxp(*d, s); });
}

}  // namespace kelvra::cli
