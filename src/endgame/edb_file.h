#pragma once

// The endgame database files: names, the block format and the two
// block codings.
//
//   offset 0      8 bytes  I: length of the block index (little-endian)
//   offset 8      8 bytes  D: length of the block data
//   offset 16     I bytes  I/4 signed 32-bit offsets, one per block, into the data
//   offset 16+I   D bytes  the blocks
//
// A WDL block covers 8192 positions, run-length coded in 2-bit symbols; an
// MTW block covers 2048 positions, one zlib stream of one byte per position.
// Reading checks every length, offset and run: a file that does not fit its
// slice is reported as bad and never read past its end.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "endgame/edb_index.h"

namespace kelvra {

enum class TEdbKind : std::uint8_t { Wdl = 0, Mtw = 1 };

inline constexpr std::uint32_t kWdlBlockPositions = 8192;
inline constexpr std::uint32_t kMtwBlockPositions = 2048;
inline constexpr std::uint32_t kBlockBytes = 2048;  // bytes of a full working-array block

inline std::uint32_t BlockPositions(TEdbKind kind) {
  return kind == TEdbKind::Wdl ? kWdlBlockPositions : kMtwBlockPositions;
}
inline const char* KindFolderName(TEdbKind kind) {
  return kind == TEdbKind::Wdl ? "WDL" : "MTW";
}

// The database root: EDPath when set, else the program folder's "ED".
std::filesystem::path EdbRoot(const std::string& ed_path,
                              const std::filesystem::path& program_folder);

// An existing entry of `dir` whose name equals `name` without regard to
// case (the exact name preferred), or dir / name when there is none.
std::filesystem::path ChildNoCase(const std::filesystem::path& dir, std::string_view name);

// root / type name / "WDL"|"MTW" [/ sub], each folder matched without regard
// to case when it exists.
std::filesystem::path EdbKindFolder(const std::filesystem::path& root, std::uint8_t type,
                                    TEdbKind kind, std::string_view sub = {});

// The file of a slice: EdbKindFolder(...) / SliceFileName(slice).
std::filesystem::path EdbFilePath(const std::filesystem::path& root, std::uint8_t type,
                                  TEdbKind kind, const TSlice& slice, std::string_view sub = {});

// WDL run-length coding. Values are 0 (draw), 1 (loss), 2 (win).
class TWdlWriter {
 public:
  explicit TWdlWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  // Writes `length` positions of `value`: runs above 4184 as 4184-runs and
  // the rest; runs of 1..4 as single symbols.
  void Run(std::uint64_t length, int value);
  // Writes out a last partial byte.
  void Flush();

 private:
  void Symbol(int s);
  std::vector<std::uint8_t>& out_;
  std::uint8_t byte_ = 0;
  int used_ = 0;
};

// Encodes values (one per position, 0..2) as one WDL block.
std::vector<std::uint8_t> EncodeWdlBlock(const std::uint8_t* values, std::size_t n);

// The value of position k of a WDL block; false when the block's symbols end
// before position k or an item is malformed.
bool DecodeWdl(const std::uint8_t* block, std::size_t length, std::uint32_t k, int& value);

// Deflates an MTW block (zlib stream, level 9).
bool DeflateBlock(const std::uint8_t* values, std::size_t n, std::vector<std::uint8_t>& out);
// Inflates an MTW block into exactly `expected` bytes; false unless the
// stream is complete, fits the block and gives exactly that many bytes.
bool InflateBlock(const std::uint8_t* block, std::size_t length, std::uint8_t* out,
                  std::size_t expected);

// A loaded database file.
struct TEdbFileData {
  std::vector<std::int32_t> index;  // block offsets
  std::vector<std::uint8_t> data;   // the blocks
};

enum class TEdbReadError { None, Missing, Bad };

// Reads and checks a database file of a slice with `positions` positions:
// the header, the number of blocks, every offset (first 0, non-decreasing,
// inside the data) and the file length.
TEdbReadError ReadEdbFile(const std::filesystem::path& path, TEdbKind kind, std::uint64_t positions,
                          TEdbFileData& file);

// Start and length of block b of a checked file; false when b is no block.
bool BlockBounds(const TEdbFileData& file, std::uint64_t b, std::size_t& start,
                 std::size_t& length);

// Writes a database file under a temporary name and renames it when
// complete; false (and no final file) on failure.
bool WriteEdbFile(const std::filesystem::path& path, const std::vector<std::int32_t>& index,
                  const std::vector<std::uint8_t>& data, std::string* error = nullptr);

}  // namespace kelvra
