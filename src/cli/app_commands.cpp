// Commands on the desktop program's files in the program folder: config
// (the configuration file kelvra36.ini), lang-show and lang-rewrite (the
// language files in Languages/).

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/language.h"
#include "app/settings.h"
#include "cli/cli_util.h"
#include "cli/program_folder.h"
#include "cli/registry.h"
#include "game/codepage.h"

namespace kelvra::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kConfigFileName = "kelvra36.ini";

struct ConfigArgs {
  CLI::App* command = nullptr;
  std::vector<std::string> get;  // SECTION KEY
  std::vector<std::string> set;  // SECTION KEY VALUE
  bool list = false, where = false;
  std::string home;
};

void CheckNames(const std::string& section, const std::string& key) {
  if (!TIniFile::ValidSectionName(section))
    throw InputError("bad section name \"" + section + "\"");
  if (!TIniFile::ValidKeyName(key)) throw InputError("bad key name \"" + key + "\"");
}

int RunConfig(const ConfigArgs& a, Streams s) {
  const int chosen =
      (a.get.empty() ? 0 : 1) + (a.set.empty() ? 0 : 1) + (a.list ? 1 : 0) + (a.where ? 1 : 0);
  if (chosen > 1) throw InputError("give only one of --get, --set, --list and --where");
  if (a.where) {
    s.out << "program folder " << ProgramFolder(a.home).string() << '\n'
          << "shipped data " << ShippedFolder().string() << '\n';
    return 0;
  }
  const fs::path path = ProgramFolder(a.home) / kConfigFileName;
  TIniFile ini;
  const TIniLoadStatus status = ini.Load(path);
  if (!status.ok()) throw InputError(status.error);

  if (!a.get.empty()) {
    CheckNames(a.get[0], a.get[1]);
    std::optional<std::string> value = ini.Find(a.get[0], a.get[1]);
    // A setting of the program that the file lacks has its default.
    if (const std::optional<TSetting> id = FindSetting(a.get[0], a.get[1]); !value && id)
      value = TSettings(ProgramFolder(a.home)).DefaultText(*id);
    if (!value) {
      s.err << "kelvra-cli: no key " << a.get[1] << " in section " << a.get[0] << " of "
            << path.string() << '\n';
      return 1;
    }
    s.out << *value << '\n';
    return 0;
  }
  if (!a.set.empty()) {
    CheckNames(a.set[0], a.set[1]);
    ini.WriteText(a.set[0], a.set[1], a.set[2]);
    std::string error;
    if (!ini.Save(path, &error)) {
      s.err << "kelvra-cli: " << error << '\n';
      return 1;
    }
    return 0;
  }
  bool first = true;
  for (const std::string& section : ini.Sections()) {
    if (!first) s.out << '\n';
    first = false;
    s.out << '[' << section << "]\n";
    for (const auto& kv : ini.Keys(section)) s.out << kv.key << '=' << kv.value << '\n';
  }
  return 0;
}

struct LangShowArgs {
  std::string name;
  int entry = 0;
  std::string home;
};

int RunLangShow(const LangShowArgs& a, Streams s) {
  const fs::path folder = LanguageFolder(ProgramFolder(a.home));
  TLanguageTable table;
  const TLanguageReadStatus status = ReadLanguage(folder, a.name, table);
  if (!status.ok()) throw InputError(status.error);
  // English is built in and needs no file.
  if (!status.found && LowerCp1251(a.name) != "english")
    throw InputError("no language file " + (folder / (a.name + ".txt")).string());
  TCodePageConverter convert;
  if (!convert.Valid()) throw InputError(std::string("code page ") + kDefaultCodePage + " unknown");
  for (int n = 1; n <= kLanguageEntries; ++n)
    if (a.entry == 0 || a.entry == n) s.out << n << '\t' << convert.ToUtf8(table.Text(n)) << '\n';
  return 0;
}

int RunLangRewrite(const std::string& home, Streams s) {
  const fs::path folder = LanguageFolder(ProgramFolder(home));
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw InputError("no language folder " + folder.string());
  TLanguageTable table;
  const TLanguageRewrite result = RewriteLanguageFiles(folder, table);
  for (const std::string& file : result.rewritten) s.out << "rewrote " << file << '\n';
  s.out << "rewrote " << result.rewritten.size() << " files\n";
  for (const std::string& error : result.errors) s.err << "kelvra-cli: " << error << '\n';
  return result.ok() ? 0 : 1;
}

}  // namespace

void RegisterAppCommands(CLI::App& app, CommandRegistry& registry) {
  auto config = std::make_shared<ConfigArgs>();
  config->command = app.add_subcommand(
      "config", "Show or change the configuration file kelvra36.ini of the program folder");
  config->command->add_option("--get", config->get, "Print the value of SECTION KEY")
      ->expected(2)
      ->type_name("SECTION KEY");
  config->command->add_option("--set", config->set, "Set SECTION KEY to VALUE")
      ->expected(3)
      ->type_name("SECTION KEY VALUE");
  config->command->add_flag("--list", config->list, "Print every section and key (the default)");
  config->command->add_flag("--where", config->where,
                            "Print the program folder (where the configuration, learning files, "
                            "endgame databases and logs go) and the folder of the shipped data");
  AddHomeOption(*config->command, config->home);
  registry.Add(config->command, [config](Streams s) { return RunConfig(*config, s); });

  auto show = std::make_shared<LangShowArgs>();
  CLI::App* show_command =
      app.add_subcommand("lang-show", "Print the texts of a language as N<TAB>text in UTF-8");
  show_command->add_option("--name", show->name, "Language name (file Languages/NAME.txt)")
      ->required();
  show_command->add_option("--entry", show->entry, "Only entry N (1..320)")
      ->check(CLI::Range(1, kLanguageEntries));
  AddHomeOption(*show_command, show->home);
  registry.Add(show_command, [show](Streams s) { return RunLangShow(*show, s); });

  auto rewrite_home = std::make_shared<std::string>();
  CLI::App* rewrite_command = app.add_subcommand(
      "lang-rewrite", "Rewrite every language file of Languages/ into its canonical form");
  AddHomeOption(*rewrite_command, *rewrite_home);
  registry.Add(rewrite_command,
               [rewrite_home](Streams s) { return RunLangRewrite(*rewrite_home, s); });
}

}  // namespace kelvra::cli
