#pragma once

// The opening book: a file of 36-byte records sorted by position, each with
// the game statistics, an evaluation, an annotation sign and a comment
// number, and a companion text file of comments (".cbn"). A position is
// always stored with its side to move shown as White.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/notation.h"
#include "io/file.h"

namespace kelvra {

// One record of the book file.
struct TOpen {
  TPackedBoardNew position{};
  std::uint16_t wh = 0;  // games won by the side to move
  std::uint16_t dr = 0;  // drawn games
  std::uint16_t bl = 0;  // games lost by the side to move
  std::int16_t eval = 0;
  std::uint8_t sign = 0;  // annotation code 0..7
  std::uint16_t comm = 0;
  friend bool operator==(const TOpen&, const TOpen&) = default;
};

inline constexpr std::size_t kOpenRecordSize = 36;
inline constexpr std::int16_t kNoBookEval = -32000;
inline constexpr std::uint16_t kBookCountCap = 65500;

std::array<std::uint8_t, kOpenRecordSize> EncodeOpen(const TOpen& r);
TOpen DecodeOpen(const std::uint8_t* bytes);

// Text of an annotation code: "#", "!!", "!", "!?", "", "?!", "?", "??".
std::string_view BookSignText(int sign);

// One book move of a position.
struct TOpenMoveEntry {
  std::uint8_t num = 0;  // place in the legal-move list (duplicates removed), from 0
  std::uint16_t wh = 0, bl = 0, dr = 0;
  std::uint8_t sign = 0;
  std::string move;  // notation, sign text and evaluation mark
  std::string stat;  // "+wins-losses=draws" of the mover; empty without games
  std::int16_t eval = 0;
  std::uint8_t freq = 0;
  std::uint8_t qual = 0;
  std::uint8_t col = 0;  // 0 not in the book, 1 bad, 2 normal, 3 good
  std::uint8_t eb = 0;
};

// The book moves of a position in book order, and the position's comment.
struct TOpenMoves {
  std::vector<TOpenMoveEntry> moves;
  std::string openposcomm;
};

// How move texts are written in the list.
struct TBookNotation {
  int style = kStyleFull;
  std::string capture_sign = "x";
  NotationOptions options;
};

class TBook {
 public:
  TBook() = default;
  ~TBook() { Close(); }
  TBook(const TBook&) = delete;
  TBook& operator=(const TBook&) = delete;

  // Closes the current book and opens the file. A file whose size is not a
  // multiple of 36 or whose records are not in strictly ascending order is
  // not used: the book stays closed and Error() says why. Loads the comment
  // file beside it (one empty line when it does not exist).
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return fd_.IsOpen(); }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Path() const { return path_; }
  int Count() const { return count_; }
  const std::vector<std::string>& Comments() const { return comments_; }

  // Record number 1..Count() of the position, 0 when absent.
  int Find(const TPackedBoardNew& key) const;
  bool Read(int n, TOpen& record) const;

  // Insert the position when absent (through a rewritten file), then set the
  // field. False when the book is closed or the file cannot be written.
  bool SetEval(const TPackedBoardNew& key, std::int16_t eval);
  bool SetSign(const TPackedBoardNew& key, std::uint8_t sign);

  // The book moves of the position for the side to move. With the book
  // closed every legal move is listed with class 0 and the comment
  // "<NO BOOK>".
  void Lookup(std::uint8_t type, TOpenMoves& out, const TBoard& board, TDColor side,
              const TBookNotation& notation = {}) const;

 private:
  bool Update(const TPackedBoardNew& key, const std::function<void(TOpen&)>& change);

  io::UniqueFd fd_;
  int count_ = 0;
  std::filesystem::path path_;
  std::string error_;
  std::vector<std::string> comments_{std::string()};
};

// The position as the book stores it: mirrored when Black is to move.
TPackedBoardNew BookKey(const TBoard& board, TDColor side, std::uint8_t type);

// Games a book is built from: the count, and a reader for game i (0-based)
// that returns false when the game cannot be read (it is counted and
// skipped).
struct TBookSource {
  int count = 0;
  std::function<bool(int, TGame&)> read;
};

struct TBookBuildOptions {
  int max_moves = 255;  // positions up to twice this many half-moves
  int min_pieces = 0;   // positions with fewer pieces are not stored
  bool clear = false;   // existing counts start from zero
  // Phase text ("Counting (1/5)..." ...) and progress 0..100; may be empty.
  std::function<void(const std::string&, int)> progress;
  const std::atomic<bool>* cancel = nullptr;
};

struct TBookBuildResult {
  bool ok = false;
  std::string error;
  int games = 0;       // games walked
  int unreadable = 0;  // games that could not be read
  int positions = 0;   // positions stored by the walk
  int records = 0;     // records in the written book
};

// Builds or extends the book file from the games; the new file replaces the
// old one only when it was written completely, so a failed or cancelled
// build leaves the old book as it was.
TBookBuildResult BuildBook(const std::filesystem::path& path, const TBookSource& games,
                           const TBookBuildOptions& options);

}  // namespace kelvra
