#pragma once

// DamExchange messages: ASCII text ended by one NUL byte, the first
// character the type, numbers in fixed-width zero-padded decimal, names
// padded with blanks to 32 characters. The reader takes bytes from the
// network, so every field is checked; a message that does not read whole is
// refused with the reason.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvra {

// Longest message either side accepts (a move capturing 20 pieces has 51
// characters; chat is cut here).
inline constexpr std::size_t kMaxDxpMessage = 1024;
inline constexpr int kDefaultDxpPort = 27531;

struct TDxpGameRequest {  // R
  int version = 1;
  std::string initiator_name;
  char follower_colour = 'Z';  // 'W' or 'Z'
  int minutes = 5;             // thinking time for `moves` moves
  int moves = 75;
  bool set_up = false;  // false: the initial position
  char colour_to_move = 'W';
  std::string board;  // 50 letters e w z W Z when set_up
};
struct TDxpGameAccept {  // A
  std::string follower_name;
  int code = 0;  // 0 accepted
};
struct TDxpMove {  // M
  int seconds = 0;
  int from = 0, to = 0;
  std::vector<int> captured;
};
struct TDxpGameEnd {  // E
  int reason = 0;     // 0 unknown, 1 sender loses, 2 draw, 3 sender wins
  int stop_code = 0;  // 0 another game is welcome, 1 no further game
};
struct TDxpChat {  // C
  std::string text;
};
struct TDxpBackRequest {  // B
  int move_number = 0;
  char colour = 'W';
};
struct TDxpBackAccept {  // K
  int code = 0;
};

using TDxpMessage = std::variant<TDxpGameRequest, TDxpGameAccept, TDxpMove, TDxpGameEnd, TDxpChat,
                                 TDxpBackRequest, TDxpBackAccept>;

struct TDxpParse {
  std::optional<TDxpMessage> message;
  std::string error;
};

// One message without its NUL.
TDxpParse ParseDxpMessage(std::string_view body);
// The message without its NUL; fields out of range are clamped to their width.
std::string FormatDxpMessage(const TDxpMessage& message);

// Splits a byte stream into messages at NUL bytes. A message longer than
// kMaxDxpMessage is dropped up to its NUL and reported once.
class TDxpSplitter {
 public:
  void Feed(std::string_view bytes);
  enum class TStatus { Message, None, TooLong };
  TStatus Next(std::string& body);

 private:
  std::string buffer_;
  bool dropping_ = false;
  bool report_long_ = false;
};

}  // namespace kelvra
