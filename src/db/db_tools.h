#pragma once

// Batch commands that edit many games or name-table entries at once, and
// the analyses of a database: appending games to a game, stripping comments
// and variations, header setting, numbering, transliteration, the
// tournaments list, duplicate games, drawn games, and four data-fix tools.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/db_list.h"

namespace kelvra {

// ---------------------------------------------------------------- Append

struct TAppendResult : TToolResult {
  int merged = 0;  // games merged into the main game
};
// Merges database games into `main` as new lines: the selected games of the
// list (each from its gotomove), or without a selection the entry at
// `current` (a list position, 1-based). Each game's position after its
// starting move is sought in main's tree (also turned round with colours
// exchanged, which merges the moves mirrored); its main line from there is
// added and the comment after the last added move names the game. A game
// whose position is nowhere in main gives "Cannot Add" and is not merged;
// more than 500 selected games give "Too large quantity N" and nothing is
// merged.
TAppendResult AppendToGame(TKelvraDB& db, const TDBList& list, int current, TGame& main,
                           int result_style);

// ---------------------------------------------------------------- editing

// Loads each game, drops its comments (or its variations) and writes it back
// in place.
TToolResult RemoveComments(TKelvraDB& db, const std::vector<int>& games);
TToolResult RemoveVariations(TKelvraDB& db, const std::vector<int>& games);
// The hidden "Delete comments": both at once.
TToolResult RemoveCommentsAndVariations(TKelvraDB& db, const std::vector<int>& games);

// Fields of "Set headers"; an empty optional is left unchanged. In the five
// texts the first "[#]" becomes the game number, "[@]" the list position and
// "[$]" the running count of the selected games.
struct THeaderFields {
  std::optional<std::string> White, Black, Tournament, Site, Annotator;
  std::optional<int> Result, Round, Game, Day, Month, Year;
};
// Applies the fields to the selected games of the list, in list order.
TToolResult SetHeaders(TKelvraDB& db, const TDBList& list, const THeaderFields& fields);

// "Edit tables": every player entry equal to a row's first text is replaced
// by its second; rows with equal texts are skipped. Saves the names.
TToolResult EditPlayerTable(TKelvraDB& db,
                            const std::vector<std::pair<std::string, std::string>>& rows);

enum class TNumberField { kWhite, kBlack, kAnnotator, kTournament, kSite, kRound, kGame };
// Numbers the selected games in list order from `start` into the field;
// "No games were selected!" without a selection. Saves the names.
TToolResult NumberGames(TKelvraDB& db, const TDBList& list, TNumberField field, int start);

// Rewrites Cyrillic letters (Windows-1251) of every name as Latin ones.
std::string TransliterateName(std::string_view name);
TToolResult TransliterateNames(TKelvraDB& db);

// ---------------------------------------------------------------- analyses

struct TTournament {
  std::string name, site;
  int year = 0;
  int count = 0;
};
// One entry per (tournament, site, year) of the games of the list, in order
// of first appearance, with the number of its games.
std::vector<TTournament> TournamentsList(TKelvraDB& db, const TDBList& list, TToolResult& result);
// The entries with more than min_count games, without those with an empty
// tournament when no_blanks is set.
std::vector<TTournament> FilterTournaments(const std::vector<TTournament>& all, int min_count,
                                           bool no_blanks);
// "No,tournament,site,year,count" per entry, numbered from 1.
std::string TournamentsText(const std::vector<TTournament>& shown);
// Writes the text to a file (".txt" forced), through a temporary file.
TToolResult SaveTournamentsList(const std::vector<TTournament>& shown, std::string path);

struct TMatchOptions {
  bool names = false, year = false, tournament = false;
  bool moves = true, initial = true, fast = true;
  bool with_captures = true;  // "Exact match"; false: "w/o captions" leaves captures out
  bool complete = true;       // "Complete length"; false: "Partial length"
};
struct TMatchResult : TToolResult {
  TDBList list;  // the duplicate groups
};
// Finds groups of games that match under the options. Cancel ends it early
// with the groups found so far.
TMatchResult MatchGames(TKelvraDB& db, const TMatchOptions& options,
                        const TDbProgress& progress = {});

// Games whose main line reaches a position drawn by the repetition or the
// king-move rule, each with the first such move as gotomove. Cancel ends it
// early with the results so far.
TMatchResult SearchForDraws(TKelvraDB& db, const TDbProgress& progress = {});

// ---------------------------------------------------------------- hidden tools

// A blank before every capital A-Z that is not first and follows no blank.
std::string CorrectName(std::string_view name);
TToolResult CorrectNames(TKelvraDB& db);
// The tournament of every game of the list becomes "<pieces of the start
// position>|<length in moves>".
TToolResult NameVodi(TKelvraDB& db, const TDBList& list);
// Every tournament name is cut before its first "game", loses a trailing
// " (зачет)" and then trailing digits, blanks, "-", "." and ",".
std::string VarovodName(std::string_view name);
TToolResult VarovodRename(TKelvraDB& db);

}  // namespace kelvra
