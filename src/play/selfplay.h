#pragma once

// Self-play for training the learned evaluation: generation 2 plays both
// sides from openings of random moves, at a fixed depth, on several threads
// (one engine each), and every finished game's quiet positions go to a
// self-play file with the game's result and the search scores.
//
// The random opening of game n is drawn from a generator started with the
// run's seed mixed with n: game n is always the same game, and a stopped run
// resumes by playing the games missing from its file.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "engine/engine_params.h"

namespace kelvra {

struct TSelfPlayOptions {
  std::uint8_t type = 0;
  int games = 100;       // game numbers first_game..games
  int first_game = 1;    // a part of a longer run starts later
  int depth = 6;         // iterations of generation 2 per move
  int random_plies = 8;  // random moves before the engine plays
  int max_plies = 300;   // a longer game is a draw
  int threads = 2;       // games played at once
  std::uint64_t seed = 1;
  std::shared_ptr<const TEngineParams> params;        // generation 2 settings (weights)
  const std::atomic<bool>* stop = nullptr;            // ends the run after the games in play
  std::function<void(int done, int total)> progress;  // after each finished game
};

struct TSelfPlayResult {
  std::string error;     // empty: no failure
  int games_before = 0;  // finished games found in the file
  int games_played = 0;
  std::size_t positions = 0;  // written by this run
  bool stopped = false;
};

TSelfPlayResult RunSelfPlay(const std::filesystem::path& file, const TSelfPlayOptions& options);

}  // namespace kelvra
