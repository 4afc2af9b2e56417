/*
 * Reads and appends self-play files made of game blocks of fixed-size position records, and fits
 * the learned evaluation's weights to those positions. ParseBlocks walks the blocks after the
 * header that CheckHeader validated. ReadSelfPlayFile uses it to collect positions.
 * TSelfPlayWriter::Open uses it to collect game numbers and to find the end of the last complete
 * block, where appending resumes. TTrainer turns positions into samples, splits them by game
 * number, runs shuffled Adagrad mini-batches whose squared-gradient sums carry over between
 * epochs, and saves or restores weights, sums and epoch count together.
 */
#include "engine/train.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

#include "io/bytes.h"
#include "io/file.h"

namespace kelvra {
namespace {

constexpr char kSelfPlayMagic[4] = {'K', 'S', 'P', '1'};
constexpr std::size_t kSelfPlayHeader = 8;
constexpr std::size_t kRecord = 32;
constexpr char kStateMagic[4] = {'K', 'T', 'S', '1'};
// Starting value of the squared-gradient sums (gradients are summed over a
// batch, one unit per position's error).
constexpr float kAdagradStart = 100.0f;

void PutRecord(std::uint8_t* r, const TTrainPosition& p) {
  // Zeroing first makes the five bytes after the result byte zero in every record.
  std::memset(r, 0, kRecord);
  io::PutLE(r, p.pos.w, 8);
  io::PutLE(r + 8, p.pos.b, 8);
  io::PutLE(r + 16, p.pos.k, 8);
  // The cast to u16 keeps the two's-complement bits and GetRecord casts back to int16, so a score
  // such as -35 round-trips exactly.
  io::PutLE16(r + 24, static_cast<std::uint16_t>(p.score));
  r[26] = static_cast<std::uint8_t>(p.result);
}

TTrainPosition GetRecord(const std::uint8_t* r) {
  TTrainPosition p;
  p.pos.w = io::GetLE64(r);
  p.pos.b = io::GetLE64(r + 8);
  p.pos.k = io::GetLE64(r + 16);
  p.score = static_cast<std::int16_t>(io::GetLE16(r + 24));
  p.result = static_cast<std::int8_t>(r[26]);
  return p;
}

// Parses the blocks after the header; returns the length of the complete
// ones (a cut-off block at the end is not counted). Error text on a block
// that cannot be a game.
std::string ParseBlocks(const std::string& bytes, std::uint64_t mask,
                        std::vector<TSelfPlayGame>* games, std::vector<std::uint32_t>* numbers,
                        std::size_t& good_end) {
  std::size_t at = kSelfPlayHeader;
  good_end = at;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // At least 8 bytes are needed for number and count; a shorter tail counts as cut off, not
  // damaged. `at` only ever moves to the end of a complete block, so the subtraction cannot
  // underflow.
  while (bytes.size() - at >= 8) {
    const std::uint32_t number = io::GetLE32(data + at);
    const std::uint32_t count = io::GetLE32(data + at + 4);
    // An impossible count is reported as damage instead of being taken as a cut-off block, which
    // also bounds count * kRecord below.
    if (count > 100000) return "a game block at byte " + std::to_string(at) + " is damaged";
    // Records running past the end of the file mark a block cut off mid-write: the loop stops
    // without error and good_end stays at the previous block's end.
    if (bytes.size() - at - 8 < std::size_t{count} * kRecord) break;  // cut off
    TSelfPlayGame g;
    g.number = number;
    for (std::uint32_t i = 0; i < count; ++i) {
      const TTrainPosition p = GetRecord(data + at + 8 + i * kRecord);
      // Rejects any mask bit outside the type's board, any square that is both White and Black,
      // and any result outside -1..1; the k mask is checked only against the board.
      if ((p.pos.w | p.pos.b | p.pos.k) & ~mask || (p.pos.w & p.pos.b) || p.result < -1 ||
          p.result > 1)
        return "a position at byte " + std::to_string(at + 8 + i * kRecord) + " is damaged";
      // With games null (the writer's case) the block is still fully validated, but only its
      // number is kept.
      if (games) g.positions.push_back(p);
    }
    if (games) games->push_back(std::move(g));
    if (numbers) numbers->push_back(number);
    at += 8 + std::size_t{count} * kRecord;
    // good_end moves only after the whole block has passed the checks.
    good_end = at;
  }
  return {};
}

std::string CheckHeader(const std::string& bytes, std::uint8_t type) {
  if (bytes.size() < kSelfPlayHeader || std::memcmp(bytes.data(), kSelfPlayMagic, 4) != 0)
    return "not a self-play file";
  if (static_cast<std::uint8_t>(bytes[4]) != type) return "positions of another game type";
  return {};
}

double Sigmoid(double x) {
  return 1.0 / (1.0 + std::exp(-x));
}

}  // namespace

std::string ReadSelfPlayFile(const std::filesystem::path& file, std::uint8_t type,
                             std::vector<TSelfPlayGame>& games) {
  // The records store 64-bit masks, so types without that layout are refused before any reading.
  if (!HasMaskLayout(type)) return "the type has no 64-bit board form";
  std::string bytes;
  if (const io::Status st = io::ReadFile(file, bytes, std::size_t{4} << 30); !st.ok())
    return st.Message();
  if (std::string e = CheckHeader(bytes, type); !e.empty()) return file.string() + ": " + e;
  std::size_t end = 0;
  // The complete-block end is not needed here; a cut-off tail is simply left unread.
  std::string e = ParseBlocks(bytes, GameTypeRules[type].BitMask, &games, nullptr, end);
  return e.empty() ? e : file.string() + ": " + e;
}

std::string TSelfPlayWriter::Open(const std::filesystem::path& file, std::uint8_t type,
                                  std::vector<std::uint32_t>& done) {
  path_ = file;
  done.clear();
  std::error_code ec;
  // A missing file first gets a header-only file, so the read below always finds a header.
  if (!std::filesystem::exists(file, ec)) {
    std::string header(kSelfPlayHeader, '\0');
    std::memcpy(header.data(), kSelfPlayMagic, 4);
    header[4] = static_cast<char>(type);
    if (const io::Status st = io::WriteFileAtomic(file, header); !st.ok()) return st.Message();
  }
  std::string bytes;
  if (const io::Status st = io::ReadFile(file, bytes, std::size_t{4} << 30); !st.ok())
    return st.Message();
  if (std::string e = CheckHeader(bytes, type); !e.empty()) return file.string() + ": " + e;
  std::size_t end = 0;
  if (std::string e = ParseBlocks(bytes, GameTypeRules[type].BitMask, nullptr, &done, end);
      !e.empty())
    return file.string() + ": " + e;
  // Opened without O_APPEND; the write position comes from the lseek below.
  fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd_ < 0) return "cannot open " + file.string() + ": " + std::strerror(errno);
  // Drop a game cut off by an interruption.
  if (end != bytes.size() && ::ftruncate(fd_, static_cast<off_t>(end)) != 0)
    return "cannot truncate " + file.string() + ": " + std::strerror(errno);
  // Writes start right after the last complete block, which after the truncation is the end of the
  // file.
  if (::lseek(fd_, static_cast<off_t>(end), SEEK_SET) < 0)
    return "cannot seek in " + file.string() + ": " + std::strerror(errno);
  return {};
}

std::string TSelfPlayWriter::Append(const TSelfPlayGame& game) {
  // The block is the game number, the record count and then one 32-byte record per position.
  std::vector<std::uint8_t> block(8 + game.positions.size() * kRecord);
  io::PutLE32(block.data(), game.number);
  io::PutLE32(block.data() + 4, static_cast<std::uint32_t>(game.positions.size()));
  for (std::size_t i = 0; i < game.positions.size(); ++i)
    PutRecord(block.data() + 8 + i * kRecord, game.positions[i]);
  std::size_t written = 0;
  // Loops over short writes and retries on EINTR; a zero-byte write is treated as an error.
  while (written < block.size()) {
    const ssize_t n = ::write(fd_, block.data() + written, block.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return "cannot write " + path_.string() + ": " + std::strerror(errno);
    written += static_cast<std::size_t>(n);
  }
  // Syncing after each game means a game is on disk once Append succeeds; a crash during a write
  // leaves a cut-off block that the next Open truncates.
  if (::fdatasync(fd_) != 0) return "cannot write " + path_.string() + ": " + std::strerror(errno);
  return {};
}

TSelfPlayWriter::~TSelfPlayWriter() {
  // fd_ stays -1 when Open failed before opening the file.
  if (fd_ >= 0) ::close(fd_);
}

// ---------------------------------------------------------------------------

TTrainer::TTrainer(std::uint8_t type, const TTrainOptions& options)
    : type_(type), g_(PatternGeometry(type)), options_(options) {
  SetWeights(InitialPatternWeights(type));
}

void TTrainer::SetWeights(const TPatternWeights& weights) {
  weights_ = weights;
  // Replacing the weights resets every sum to kAdagradStart. With rate 2, a first gradient of 1
  // gives a sum of 101 and a step of about 2 / 10.05 ≈ 0.2.
  sums_.assign(weights_.w.size(), kAdagradStart);
}

TTrainer::TSample TTrainer::MakeSample(const TTrainPosition& p) const {
  TSample s;
  TSideFeatures f;
  SideFeatures(*g_, p.pos, f);
  s.own = f.entries;
  s.own_scalars = f.scalars;
  // Features are taken a second time from the mirrored board, the opponent's view, which Predict
  // subtracts.
  SideFeatures(*g_, Mirrored(p.pos, GameTypeRules[type_].MirrorShift), f);
  s.other = f.entries;
  s.other_scalars = f.scalars;
  s.open = OpeningShare(*g_, p.pos);
  // Maps a result of -1, 0 or 1 to an expectation of 0, 0.5 or 1.
  const double result = (p.result + 1) / 2.0;
  const double by_score = Sigmoid(p.score / options_.scale);
  // Example: a won game, score 150, scale 150 and share 0.5 give sigmoid(1) ≈ 0.731 and a target
  // of 0.5 * 1 + 0.5 * 0.731 ≈ 0.866.
  s.target =
      static_cast<float>((1 - options_.score_share) * result + options_.score_share * by_score);
  return s;
}

void TTrainer::AddGames(const std::vector<TSelfPlayGame>& games) {
  for (const TSelfPlayGame& g : games)
    for (const TTrainPosition& p : g.positions)
      (g.number % 10 == 0 ? validation_ : train_).push_back(MakeSample(p));
}

double TTrainer::Predict(const TSample& s) const {
  // Each phase block is per_phase weights long: region entries first, then kPatternScalars scalar
  // weights starting at scalar_base.
  const int per_phase = g_->PhaseWeights();
  const int scalar_base = g_->Regions() * kPatternRegionEntries;
  double phase[kPatternPhases] = {};
  for (int ph = 0; ph < kPatternPhases; ++ph) {
    const float* w = weights_.w.data() + ph * per_phase;
    double v = 0;
    for (int e : s.own) v += w[e];
    for (int e : s.other) v -= w[e];
    for (int k = 0; k < kPatternScalars; ++k)
      v += w[scalar_base + k] * (s.own_scalars[k] - s.other_scalars[k]);
    phase[ph] = v;
  }
  // An open share of 1 uses phase 0 only, and 0 uses phase 1 only.
  return s.open * phase[0] + (1 - s.open) * phase[1];
}

double TTrainer::Loss(const std::vector<TSample>& set) const {
  if (set.empty()) return 0;
  double sum = 0;
  for (const TSample& s : set) {
    // Clamping keeps both logarithms finite when the prediction saturates.
    const double p = std::clamp(Sigmoid(Predict(s) / options_.scale), 1e-9, 1 - 1e-9);
    sum -= s.target * std::log(p) + (1 - s.target) * std::log(1 - p);
  }
  return sum / static_cast<double>(set.size());
}

double TTrainer::ValidationLoss() const {
  return Loss(validation_);
}

bool TTrainer::RunEpoch(const std::atomic<bool>* stop, TTrainEpoch& report) {
  std::vector<std::size_t> order(train_.size());
  std::iota(order.begin(), order.end(), 0);
  // Seeding with the epoch count gives each epoch its own order, and a resumed run repeats the
  // order it would have had.
  std::mt19937_64 rng(options_.seed * 1000003 + static_cast<std::uint64_t>(epochs_done_));
  std::shuffle(order.begin(), order.end(), rng);
  const int per_phase = g_->PhaseWeights();
  const int scalar_base = g_->Regions() * kPatternRegionEntries;
  std::vector<float> grad(weights_.w.size(), 0.0f);
  std::vector<int> touched;
  // Only the weights a batch uses are listed, and the update loop resets their entries, so grad
  // and is_touched are all zero at the start of each batch.
  std::vector<char> is_touched(weights_.w.size(), 0);
  double loss_sum = 0;
  const auto touch = [&](int i, float v) {
    if (!is_touched[static_cast<std::size_t>(i)]) {
      is_touched[static_cast<std::size_t>(i)] = 1;
      touched.push_back(i);
    }
    grad[static_cast<std::size_t>(i)] += v;
  };
  for (std::size_t start = 0; start < order.size();
       start += static_cast<std::size_t>(options_.batch)) {
    // Stop is checked only between batches; batches already applied keep their updates, and
    // returning here skips the epoch count and the report.
    if (stop && stop->load(std::memory_order_relaxed)) return false;
    const std::size_t end =
        std::min(order.size(), start + static_cast<std::size_t>(options_.batch));
    for (std::size_t k = start; k < end; ++k) {
      const TSample& s = train_[order[k]];
      const double p = Sigmoid(Predict(s) / options_.scale);
      const double pc = std::clamp(p, 1e-9, 1 - 1e-9);
      loss_sum -= s.target * std::log(pc) + (1 - s.target) * std::log(1 - pc);
      // d loss / d score, in units of 1 / scale, per phase.
      const double d = p - s.target;
      for (int ph = 0; ph < kPatternPhases; ++ph) {
        const auto dp = static_cast<float>(d * (ph == 0 ? s.open : 1 - s.open));
        // A phase with no share, such as phase 1 when open is exactly 1, gets no gradient entries.
        if (dp == 0) continue;
        const int base = ph * per_phase;
        for (int e : s.own) touch(base + e, dp);
        for (int e : s.other) touch(base + e, -dp);
        for (int j = 0; j < kPatternScalars; ++j)
          touch(base + scalar_base + j, dp * (s.own_scalars[j] - s.other_scalars[j]));
      }
    }
    for (int i : touched) {
      const auto iu = static_cast<std::size_t>(i);
      // The L2 term is added once per batch, and only to weights the batch touched.
      const float g = grad[iu] + static_cast<float>(options_.l2) * weights_.w[iu];
      sums_[iu] += g * g;
      weights_.w[iu] -= static_cast<float>(options_.rate) * g / (std::sqrt(sums_[iu]) + 1e-8f);
      grad[iu] = 0;
      is_touched[iu] = 0;
    }
    touched.clear();
  }
  ++epochs_done_;
  weights_.Prepare();
  report.epoch = epochs_done_;
  // The mean loss is taken over the epoch while the weights keep changing, not with the final
  // weights.
  report.train_loss = train_.empty() ? 0 : loss_sum / static_cast<double>(train_.size());
  report.validation_loss = ValidationLoss();
  report.train_positions = train_.size();
  report.validation_positions = validation_.size();
  return true;
}

std::string TTrainer::SaveState(const std::filesystem::path& file) const {
  const std::vector<std::uint8_t> w = EncodePatternWeights(weights_);
  // State layout: magic, epochs (u32), encoded weight byte count (u32), the encoded weights, then
  // each Adagrad sum as the bits of a little-endian float.
  std::string bytes(kStateMagic, 4);
  std::string n(8, '\0');
  io::PutLE32(reinterpret_cast<std::uint8_t*>(n.data()), static_cast<std::uint32_t>(epochs_done_));
  io::PutLE32(reinterpret_cast<std::uint8_t*>(n.data()) + 4, static_cast<std::uint32_t>(w.size()));
  bytes += n;
  bytes.append(reinterpret_cast<const char*>(w.data()), w.size());
  std::string sums(4 * sums_.size(), '\0');
  for (std::size_t i = 0; i < sums_.size(); ++i)
    io::PutLE32(reinterpret_cast<std::uint8_t*>(sums.data()) + 4 * i,
                std::bit_cast<std::uint32_t>(sums_[i]));
  bytes += sums;
  const io::Status st = io::WriteFileAtomic(file, bytes);
  return st.ok() ? std::string() : st.Message();
}

std::string TTrainer::LoadState(const std::filesystem::path& file) {
  std::string bytes;
  if (const io::Status st = io::ReadFile(file, bytes, std::size_t{1} << 30); !st.ok())
    return st.Message();
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // 12 bytes hold the magic and the two counts.
  if (bytes.size() < 12 || std::memcmp(d, kStateMagic, 4) != 0)
    return file.string() + ": not a training state";
  const std::uint32_t epochs = io::GetLE32(d + 4);
  const std::uint32_t wsize = io::GetLE32(d + 8);
  // The size check comes before decoding; the subtraction is valid because at least 12 bytes are
  // present.
  if (bytes.size() - 12 < wsize) return file.string() + ": truncated";
  TPatternWeights w;
  if (std::string e = DecodePatternWeights(std::span(d + 12, wsize), type_, w); !e.empty())
    return file.string() + ": " + e;
  // Exactly one float per decoded weight must follow, so longer files also fail. Nothing is
  // assigned until every check has passed, so a failed load leaves the trainer unchanged.
  if (bytes.size() - 12 - wsize != 4 * w.w.size()) return file.string() + ": truncated";
  weights_ = std::move(w);
  sums_.resize(weights_.w.size());
  for (std::size_t i = 0; i < sums_.size(); ++i)
    sums_[i] = std::bit_cast<float>(io::GetLE32(d + 12 + wsize + 4 * i));
  epochs_done_ = static_cast<int>(epochs);
  return {};
}

}  // namespace kelvra
