#include "render/diagram.h"

#include <cstdio>
#include <filesystem>

#include "render/picture_io.h"
#include "rules/movegen.h"

namespace kelvra::render {

TPicture DrawDiagram(const TBoard& board, std::uint8_t type, const TDiagramOptions& options) {
  TDrawOptions draw;
  draw.reversed = options.reversed;
  draw.notation = options.notation;
  return ScalePicture(DrawBoard(board, type, draw, options.look), options.size);
}

bool WriteGifDiagram(const TBoard& board, std::uint8_t type, const std::string& path,
                     const TDiagramOptions& options, std::string* error) {
  return WriteGif(DrawDiagram(board, type, options), path, error);
}

std::string WithExtension(const std::string& path, const std::string& extension) {
  return std::filesystem::path(path).replace_extension(extension).string();
}

std::vector<std::string> WriteGifSeries(const TGame& game, const std::string& path,
                                        const TDiagramOptions& options, std::string* error) {
  const std::string name = std::filesystem::path(path).replace_extension().string();
  const std::uint8_t type = game.Header.TypeOfGame;
  const auto children = ChildrenIndex(game);
  std::vector<std::string> written;
  TBoard board = UnpackBoard(game.StartBoard);
  int node = 0;
  for (int number = 1;; ++number) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    const std::string file = name + "_" + digits + ".gif";
    if (!WriteGifDiagram(board, type, file, options, error)) return written;
    written.push_back(file);
    const auto& next = children[static_cast<std::size_t>(node)];
    if (next.empty()) break;
    node = next.front();
    MakeMove(game.Moves[static_cast<std::size_t>(node)], board, type);
  }
  return written;
}

}  // namespace kelvra::render
