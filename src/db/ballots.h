#pragma once

// Ballot openings: game databases in the program folder's "Ballots" folder
// from which a new game can start. Only the types played on the 32 dark
// squares of an 8 x 8 board have them.

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "game/game.h"

namespace kelvra {

// Ballot kinds of "New (ballot)".
enum class TBallotKind { kTwoMove = 1, kFull = 2 };

// File name of the type's ballot database of a kind ("2move.ksd", ...);
// empty when the type has none.
std::string BallotFileName(std::uint8_t type, TBallotKind kind);

enum class TBallotLoad {
  kLoaded,     // the game holds a ballot opening
  kNoBallots,  // the type is not played from ballots (not an 8 x 8 type)
  kNotFound,   // "Not found Ballots database": missing or unreadable file
  kNoGames,    // the database holds no game for the type: nothing loaded
};

// Draws one game of the type at random from its ballot database in
// `ballots_folder` and loads it into `game` (game number 0, current node at
// the end of the main line, game type set to `type`). Games stored for
// another type in a shared file are not drawn; when the file holds only
// such games nothing is loaded. On anything but kLoaded the game is left
// unchanged.
TBallotLoad LoadBallotGame(const std::filesystem::path& ballots_folder, std::uint8_t type,
                           TBallotKind kind, std::mt19937& rng, TGame& game);

// Writes every ballot database into the folder: each holds, for every type
// that uses it, the openings of its length generated from the rules (2 or 3
// half-moves from the start position, one game per distinct line). Returns
// false with a message on a write error.
bool MakeBallotDatabases(const std::filesystem::path& folder, std::string& error);

// Number of half-moves of the openings a ballot file holds.
int BallotPlies(std::string_view file_name);

}  // namespace kelvra
