#pragma once

// The game record: header, move tree with comments and signs, start and
// current position, and the operations that edit and walk the tree.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/board.h"

namespace kelvra {

// One player of a header. 12 bytes on disk; field offsets 0, 4, 6, 8.
struct TPlayerInfo {
  std::int32_t NameIndex = 0;  // position in the database's player list
  std::uint8_t Title = 0;      // 0 none, 1 "IG", 2 "G", 3 "IM", 4 "M", 5 "C", 6..9 "1".."4"
  std::uint16_t Rating = 0;    // 0 = none
  std::uint8_t Country = 0;    // country code, stored and copied only
  friend bool operator==(const TPlayerInfo&, const TPlayerInfo&) = default;
};

// Game date; 0 in a field means unknown.
struct TGameDate {
  std::uint8_t Day = 0;
  std::uint8_t Month = 0;
  std::uint16_t Year = 0;
  friend bool operator==(const TGameDate&, const TGameDate&) = default;
};

// Header of a game and the database index record (88 bytes on disk, see
// EncodeHeader for the byte layout).
struct TGameHeader {
  TPlayerInfo White;
  TPlayerInfo Black;
  std::int32_t AnnotatorIndex = 0;
  std::int32_t TournamentIndex = 0;
  std::int32_t SiteIndex = 0;
  std::int32_t Round = 0;
  std::int32_t Subround = 0;
  TGameDate Date;
  std::uint8_t Flags = 0;  // bit 7 deleted; bits 0-1 start; bits 2-3 variations; 4-5 comments
  std::int32_t ShowFrom = 0;
  std::uint8_t FirstMove = white;  // TDColor of the side moving first from StartBoard
  std::uint8_t TypeOfGame = 0;
  std::uint8_t Result = 0;          // 0..5, see ResultText
  std::uint8_t NumerationFrom = 0;  // half-moves added before numbering
  std::int32_t LastMove = 0;        // highest slot in use
  std::uint16_t GameLength = 0;     // full moves of the main line, at most 255
  std::int32_t Offset = 0;          // place of the game block in the main file
  std::int32_t Length = 0;          // size of the game block
  std::int32_t Opening = 0;
  std::int32_t Medals = 0;
  std::int32_t Crc = 0;
  friend bool operator==(const TGameHeader&, const TGameHeader&) = default;
};

inline constexpr std::size_t kHeaderBytes = 88;
using THeaderBytes = std::array<std::uint8_t, kHeaderBytes>;

// Little-endian record with zero padding:
//   0 White (NameIndex i32, Title u8, pad, Rating u16, Country u8, 3 pad)
//  12 Black (the same)     24 AnnotatorIndex   28 TournamentIndex  32 SiteIndex
//  36 Round  40 Subround   44 Day u8, Month u8, Year u16           48 Flags u8, 3 pad
//  52 ShowFrom  56 FirstMove u8  57 TypeOfGame u8  58 Result u8  59 NumerationFrom u8
//  60 LastMove  64 GameLength u16, 2 pad  68 Offset  72 Length  76 Opening  80 Medals  84 Crc
THeaderBytes EncodeHeader(const TGameHeader& header);
TGameHeader DecodeHeader(const THeaderBytes& bytes);

// Header flag bits.
inline constexpr std::uint8_t kFlagDeleted = 0x80;

// Result codes.
inline constexpr std::uint8_t kResultNone = 0;
inline constexpr std::uint8_t kResultWhiteWins = 1;
inline constexpr std::uint8_t kResultDraw = 2;
inline constexpr std::uint8_t kResultBlackWins = 3;
inline constexpr std::uint8_t kResultWhiteOnTime = 4;
inline constexpr std::uint8_t kResultBlackOnTime = 5;

// Display text of a result code: style 0 "1-0", "=", ...; style 1 "2-0", "1-1", ...
// "" for a code above 5.
std::string_view ResultText(int code, int style);
// The same for files and documents: the style 0 draw reads "1/2-1/2".
std::string_view ResultFileText(int code, int style);

// 72 cells packed three to a byte: byte k = c[3k] + 5 c[3k+1] + 25 c[3k+2] + 62.
using TPackedBoardNew = std::array<std::uint8_t, 24>;

TPackedBoardNew PackBoard(const TBoard& board);
// Bytes above 124 give cells out of -2..2; they are read as empty.
TBoard UnpackBoard(const TPackedBoardNew& packed);

// White men, black men, white kings, black kings, white total, black total, all.
struct TPieceCount {
  int WhiteMen = 0, BlackMen = 0, WhiteKings = 0, BlackKings = 0;
  int WhiteTotal = 0, BlackTotal = 0, All = 0;
};
TPieceCount CountPieces(const TBoard& board);

// Initial position of the board size of a type: on 32 squares the common
// twelve-against-twelve position (so a Thai start counts as set up).
TBoard InitialPositionOfBoardSize(std::uint8_t type);
// Men per side in that position: 12, 15, 20 or 30.
int InitialMenOfBoardSize(std::uint8_t type);

struct TQuickGameHeader {
  TGameHeader Header;
  std::string WhiteName, BlackName, AnnotatorName, Tournament, Site;
};

// Most slots a game may grow to.
inline constexpr int kMaxSlots = 64000;

struct TGame {
  TGameHeader Header;
  std::int32_t DBGameNo = 0;  // record number in its database, 0 = none
  std::string DBName;         // path of that database's main file
  bool Modified = false;
  std::string WhiteName, BlackName, AnnotatorName, Tournament, Site;
  TPackedBoardNew StartBoard{};
  std::vector<TMove> Moves;  // the tree; slot 0 is the start position
  std::vector<std::string> CommentsBef;
  std::vector<std::string> CommentsAft;
  TDColor SideToMove = white;
  std::int32_t CurMovPos = 0;
  TBoard CurBoard;
  bool Closed = false;
  bool Selected = false;
};

// Answer to the "New move" question of AddMove.
struct TNewMoveAnswer {
  enum Choice { kNewVariation, kReplace, kCancel } choice = kNewVariation;
  int selected = 0;  // slot chosen in the list for kReplace; 0 = none
};

// How the record talks to the user; empty functions use the defaults
// (new variation; no message).
struct TGameUi {
  // Asked when a different move is added at a node that has continuations.
  std::function<TNewMoveAnswer(const TGame&, const std::vector<int>& continuations)> ask_new_move;
  std::function<void(std::string_view)> show_message;
};

// Empty game of the given type; the caller sets the start and current boards.
void ClearGame(TGame& game, std::uint8_t type);
// Continuations of a node, main continuation first.
std::vector<int> GetChildren(const TGame& game, int node);
// Half-moves along the main line.
int MainLineLength(const TGame& game);
// Adds a move below parent; returns its slot, the slot of an equal existing
// continuation, or 0 when nothing was added.
int AddMove(TGame& game, const TMove& move, int parent, bool silent, const TGameUi& ui = {});
void DeleteSubtree(TGame& game, int node);
void ClearVariations(TGame& game);
void ClearComments(TGame& game);
void PromoteLine(TGame& game, int node);
// Deletes the current move and its subtree and goes to its parent.
void DeleteLineAfterMove(TGame& game);
// kind 1: move sign 0..7; kind 2: position sign 0..7.
void SetAnnotation(TGame& game, int node, int kind, int value);
// "Add x": toggles position sign 6 of the node.
void ToggleCrossSign(TGame& game, int node);
// "Add diagram": appends "[#]" to the comment after the current node.
void AddDiagram(TGame& game);
// "Mark as viewing start".
void MarkViewingStart(TGame& game);
// Shows (clears bits 0-3 of flags) or hides (bits 0-3 = 4) a node in extra-short notation.
void SetExtraShortVisible(TGame& game, int node, bool visible);

// Sets CurMovPos and replays the moves from the start to the node.
void GoToMove(TGame& game, int node);
void GoToLineEnd(TGame& game);
void GoBack(TGame& game);

// True when a move of the tree is not legal in its position. Illegal moves
// get "%Wrong" before their comment (mark_only) or lose their subtree.
bool ValidateMoveTree(TGame& game, bool mark_only);

std::string FormatHeaderLine(const TGame& game, bool with_annotator);
// Number prefix of the h-th half-move of a line (h from 1 at the start).
std::string MoveNumberPrefix(const TGame& game, int half_move, bool with_dots);
// Stores the label of a shifted Russian start position in CommentsBef[0].
void DescribeOpeningShift(TGame& game);
// Refreshes GameLength, Flags and main marks before the header is stored.
void RecomputeSummary(TGame& game);

// Replays the move tree and recounts the pieces every capture takes: a move
// whose start and destination (and landing squares, when its stored count
// is plausible) identify one legal move gets that move's captured count
// and jumped squares; its tree fields, signs and notation flags stay.
// Illegal or ambiguous moves and everything below them are left as they
// are. Returns the number of moves changed (and marks the game modified).
int RecountCaptures(TGame& game);

// True when the start board is the initial position of the board size.
bool StartsFromInitialPosition(const TGame& game);

// A tournament name with ", game " has the text after it, up to the next
// ";", replaced by "x", so the games of one match share one name. Unchanged
// when a ";" comes before ", game ".
std::string MaskGameNumber(std::string_view tournament);

// Children of every node at once (same order as GetChildren), for walks
// that visit the whole tree: index = node.
std::vector<std::vector<int>> ChildrenIndex(const TGame& game);

}  // namespace kelvra
