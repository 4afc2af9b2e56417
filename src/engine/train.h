#pragma once

// Training positions and the fit of the learned evaluation's weights.
//
// Self-play files ("KSP1"): an 8-byte header (magic, game type, three zero
// bytes), then one block per finished game: game number (u32), position count
// (u32), and per position 32 bytes: the w, b and k masks with the side to
// move as White (3 x u64), the search score from the side to move (i16),
// the game's result from the side to move (i8: 1 won, 0 drawn, -1 lost) and
// five zero bytes. All little-endian. A block cut off by an interruption is
// dropped when the file is read or appended to.
//
// The fit is logistic regression: the predicted score s (hundredths of a
// man) gives a win expectation sigmoid(s / scale), compared by cross-entropy
// with the target: the game result blended with the search score's own
// expectation. Mini-batches with Adagrad steps and L2 on the weights a batch
// touches; every tenth game is kept apart for the validation loss. The
// squared-gradient sums start above zero, so that a region entry seen in one
// position moves a little, while the terms every position has move fast.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/pattern_eval.h"

namespace kelvra {

struct TTrainPosition {
  TBitBoard64 pos;         // the side to move as White
  std::int16_t score = 0;  // search score from the side to move
  std::int8_t result = 0;  // 1 won, 0 drawn, -1 lost for the side to move
};

struct TSelfPlayGame {
  std::uint32_t number = 0;
  std::vector<TTrainPosition> positions;
};

// Reads every complete game of a self-play file. Empty error on success;
// games holds what was read.
std::string ReadSelfPlayFile(const std::filesystem::path& file, std::uint8_t type,
                             std::vector<TSelfPlayGame>& games);

// Appends finished games to a self-play file, creating it with its header.
class TSelfPlayWriter {
 public:
  // Opens (or creates) the file; a block cut off at its end is removed.
  // The numbers of the complete games already in it go to `done`.
  std::string Open(const std::filesystem::path& file, std::uint8_t type,
                   std::vector<std::uint32_t>& done);
  // Appends one game and flushes it to the disk.
  std::string Append(const TSelfPlayGame& game);
  ~TSelfPlayWriter();

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

struct TTrainOptions {
  int epochs = 10;
  int batch = 1024;
  double rate = 2.0;         // Adagrad step size, hundredths of a man
  double l2 = 1e-4;          // L2 weight per batch touch
  double scale = 150.0;      // hundredths of a man per unit of the logistic
  double score_share = 0.5;  // share of the search score's expectation in the target
  std::uint64_t seed = 1;
};

struct TTrainEpoch {
  int epoch = 0;  // 1-based
  double train_loss = 0, validation_loss = 0;
  std::size_t train_positions = 0, validation_positions = 0;
};

// The fit's state: weights, Adagrad sums and the epochs done. Saved whole
// after every epoch (and on a stop) so that a run can go on where it ended.
class TTrainer {
 public:
  TTrainer(std::uint8_t type, const TTrainOptions& options);
  // Starting weights (default: InitialPatternWeights).
  void SetWeights(const TPatternWeights& weights);
  const TPatternWeights& Weights() const { return weights_; }
  int EpochsDone() const { return epochs_done_; }

  // Positions of the games; every tenth game (by number) is for validation.
  void AddGames(const std::vector<TSelfPlayGame>& games);
  std::size_t TrainPositions() const { return train_.size(); }

  // Validation loss of the current weights.
  double ValidationLoss() const;
  // One pass over the training positions; false when `stop` was raised
  // (the epoch is not counted, the weights keep what it learnt).
  bool RunEpoch(const std::atomic<bool>* stop, TTrainEpoch& report);

  std::string SaveState(const std::filesystem::path& file) const;
  std::string LoadState(const std::filesystem::path& file);

 private:
  struct TSample {
    std::vector<int> own, other;  // region entries of both sides
    std::array<float, kPatternScalars> own_scalars{}, other_scalars{};
    float open = 1;
    float target = 0.5f;
  };
  TSample MakeSample(const TTrainPosition& p) const;
  double Predict(const TSample& s) const;
  double Loss(const std::vector<TSample>& set) const;

  std::uint8_t type_;
  const TPatternGeometry* g_;
  TTrainOptions options_;
  TPatternWeights weights_;
  std::vector<float> sums_;  // Adagrad: squared gradients per weight
  int epochs_done_ = 0;
  std::vector<TSample> train_, validation_;
};

}  // namespace kelvra
