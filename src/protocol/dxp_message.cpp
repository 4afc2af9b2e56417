/*
 * Converts DXP messages between their fixed-width text bodies and the TDxpMessage variant, and
 * splits a byte stream into bodies ended by zero bytes. ParseDxpMessage picks the kind by the
 * first character and checks field positions, digits and total length. FormatDxpMessage writes the
 * same layouts, clamping numbers and padding names to the widths the parser reads. TDxpSplitter
 * collects fed bytes and yields one body per call to Next, dropping bodies longer than
 * kMaxDxpMessage.
 */
#include "protocol/dxp_message.h"

#include <algorithm>

namespace kelvra {
namespace {

// A fixed-width decimal field at `at`; nullopt when it is short or not digits.
std::optional<int> Field(std::string_view body, std::size_t at, std::size_t width) {
  // Only ASCII digits count, with no sign or spaces; a field running past the end fails instead of
  // reading out of range.
  if (at + width > body.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    if (body[i] < '0' || body[i] > '9') return std::nullopt;
    v = v * 10 + (body[i] - '0');
  }
  return v;
}

// Clamps into the width and pads with zeros: Number(7, 3) gives "007", Number(123, 2) gives "99",
// Number(-5, 3) gives "000".
std::string Number(int v, int width) {
  int top = 1;
  for (int i = 0; i < width; ++i) top *= 10;
  v = std::clamp(v, 0, top - 1);
  std::string text = std::to_string(v);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// Exactly 32 characters: cut, non-printable bytes as '?', space-padded; Trimmed strips the padding
// on parsing, so a name's own trailing spaces do not survive a round trip.
std::string Name(std::string_view name) {
  std::string out(name.substr(0, 32));
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  out.resize(32, ' ');
  return out;
}

std::string Trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

bool Colour(char c) {
  return c == 'W' || c == 'Z';
}

bool Printable(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 32 && u < 127;
  });
}

TDxpParse Bad(std::string error) {
  TDxpParse r;
  r.error = std::move(error);
  return r;
}

}  // namespace

TDxpParse ParseDxpMessage(std::string_view b) {
  if (b.empty()) return Bad("empty message");
  if (b.size() > kMaxDxpMessage) return Bad("message too long");
  TDxpParse r;
  switch (b[0]) {
    case 'R': {
      TDxpGameRequest m;
      // The version is read before the length check; Field itself rejects a body too short for it.
      const auto version = Field(b, 1, 2);
      if (!version) return Bad("game request: bad version");
      m.version = *version;
      // 43 = 'R' + version 2 + name 32 + colour 1 + minutes 3 + moves 3 + start letter 1.
      if (b.size() < 43) return Bad("game request too short");
      if (!Printable(b.substr(3, 32))) return Bad("game request: bad name");
      m.initiator_name = Trimmed(b.substr(3, 32));
      m.follower_colour = b[35];
      if (!Colour(m.follower_colour)) return Bad("game request: bad colour");
      const auto minutes = Field(b, 36, 3), moves = Field(b, 39, 3);
      if (!minutes || !moves) return Bad("game request: bad time");
      m.minutes = *minutes;
      m.moves = *moves;
      if (b[42] == 'A') {
        if (b.size() != 43) return Bad("game request: bytes after the start");
      } else if (b[42] == 'B') {
        // 94 = the 43 above + colour to move 1 + board 50.
        if (b.size() != 94) return Bad("game request: a set-up start needs 51 characters");
        m.set_up = true;
        m.colour_to_move = b[43];
        if (!Colour(m.colour_to_move)) return Bad("game request: bad colour to move");
        m.board = std::string(b.substr(44, 50));
        if (m.board.find_first_not_of("ewzWZ") != std::string::npos)
          return Bad("game request: bad board letter");
      } else {
        return Bad("game request: the start must be A or B");
      }
      r.message = m;
      break;
    }
    case 'A': {
      // 34 = 'A' + name 32 + code 1.
      if (b.size() != 34) return Bad("game accept: wrong length");
      if (!Printable(b.substr(1, 32))) return Bad("game accept: bad name");
      const auto code = Field(b, 33, 1);
      if (!code) return Bad("game accept: bad code");
      r.message = TDxpGameAccept{Trimmed(b.substr(1, 32)), *code};
      break;
    }
    case 'M': {
      const auto seconds = Field(b, 1, 4), from = Field(b, 5, 2), to = Field(b, 7, 2),
                 n = Field(b, 9, 2);
      if (!seconds || !from || !to || !n) return Bad("move: bad field");
      // 11 = 'M' + seconds 4 + from 2 + to 2 + count 2, then 2 per captured square: three captures
      // make 17.
      if (b.size() != 11 + 2 * static_cast<std::size_t>(*n))
        return Bad("move: length does not match the captured pieces");
      TDxpMove m{*seconds, *from, *to, {}};
      for (int i = 0; i < *n; ++i) {
        const auto sq = Field(b, 11 + 2 * static_cast<std::size_t>(i), 2);
        if (!sq) return Bad("move: bad captured square");
        m.captured.push_back(*sq);
      }
      r.message = m;
      break;
    }
    case 'E': {
      const auto reason = Field(b, 1, 1), stop = Field(b, 2, 1);
      // Exactly 'E' + reason digit + stop digit.
      if (b.size() != 3 || !reason || !stop) return Bad("game end: bad fields");
      r.message = TDxpGameEnd{*reason, *stop};
      break;
    }
    case 'C':
      // Any printable text, including none.
      if (!Printable(b.substr(1))) return Bad("chat: control characters");
      r.message = TDxpChat{std::string(b.substr(1))};
      break;
    case 'B': {
      const auto number = Field(b, 1, 3);
      // Exactly 'B' + move number 3 + a colour letter.
      if (b.size() != 5 || !number || !Colour(b[4])) return Bad("back request: bad fields");
      r.message = TDxpBackRequest{*number, b[4]};
      break;
    }
    case 'K': {
      const auto code = Field(b, 1, 1);
      if (b.size() != 2 || !code) return Bad("back accept: bad code");
      r.message = TDxpBackAccept{*code};
      break;
    }
    default:
      return Bad("unknown message type");
  }
  return r;
}

std::string FormatDxpMessage(const TDxpMessage& message) {
  struct Writer {
    std::string operator()(const TDxpGameRequest& m) const {
      std::string out = "R" + Number(m.version, 2) + Name(m.initiator_name) + m.follower_colour +
                        Number(m.minutes, 3) + Number(m.moves, 3);
      if (!m.set_up) return out + "A";
      std::string board = m.board;
      // Padded with 'e' or cut to 50, so the request is always the 94 characters the parser
      // expects.
      board.resize(50, 'e');
      return out + "B" + m.colour_to_move + board;
    }
    std::string operator()(const TDxpGameAccept& m) const {
      return "A" + Name(m.follower_name) + Number(m.code, 1);
    }
    std::string operator()(const TDxpMove& m) const {
      std::string out = "M" + Number(m.seconds, 4) + Number(m.from, 2) + Number(m.to, 2) +
                        Number(static_cast<int>(m.captured.size()), 2);
      for (int s : m.captured) out += Number(s, 2);
      return out;
    }
    std::string operator()(const TDxpGameEnd& m) const {
      return "E" + Number(m.reason, 1) + Number(m.stop_code, 1);
    }
    std::string operator()(const TDxpChat& m) const {
      // Cut to one under the limit so that with its 'C' the body still fits what the parser
      // accepts.
      std::string text = m.text.substr(0, kMaxDxpMessage - 1);
      for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
      return "C" + text;
    }
    std::string operator()(const TDxpBackRequest& m) const {
      return "B" + Number(m.move_number, 3) + m.colour;
    }
    std::string operator()(const TDxpBackAccept& m) const { return "K" + Number(m.code, 1); }
  };
  return std::visit(Writer{}, message);
}

void TDxpSplitter::Feed(std::string_view bytes) {
  buffer_.append(bytes);
}

// Bytes from Feed wait here; a message is a body followed by a zero byte, and the zero is never
// part of the body.
TDxpSplitter::TStatus TDxpSplitter::Next(std::string& body) {
  for (;;) {
    const std::size_t end = buffer_.find('\0');
    if (end == std::string::npos) {
      // An unterminated body past the limit is discarded now, and dropping_ skips the rest of it
      // up to its zero; report_long_ makes TooLong come once per dropped message.
      if (buffer_.size() > kMaxDxpMessage) {
        buffer_.clear();
        if (!dropping_) report_long_ = true;
        dropping_ = true;
      }
      if (report_long_) {
        report_long_ = false;
        return TStatus::TooLong;
      }
      return TStatus::None;
    }
    // The zero that ends a dropped message: its tail is discarded without a second report.
    if (dropping_) {
      buffer_.erase(0, end + 1);
      dropping_ = false;
      continue;
    }
    // A body that arrived whole in one Feed can still be over the limit; it is discarded here and
    // reported.
    if (end > kMaxDxpMessage) {
      buffer_.erase(0, end + 1);
      return TStatus::TooLong;
    }
    body.assign(buffer_, 0, end);
    buffer_.erase(0, end + 1);
    return TStatus::Message;
  }
}

}  // namespace kelvra
