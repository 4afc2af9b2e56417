/*
 * Derives the board edge and side-column width in pixels from the client area size by fixed
 * offsets.
 */
#include "render/board_layout.h"

#include <algorithm>

namespace kelvra::render {

int AvailableBoardEdge(int client_width, int client_height) {
  return std::max(kSmallBoard, std::min(client_width - 285, client_height - 150));
}

int LayoutBoardSize(int requested, int current, int client_width, int client_height) {
  const int size = requested != 0 ? requested : current;
  // Example: requested 0, current 600, client 800 x 700: the available edge is min(515, 550) =
  // 515, so the result is 515.
  return std::min(size, AvailableBoardEdge(client_width, client_height));
}

int AverageBoardSize(int client_width, int client_height) {
  const int a = std::min(client_width - 285, client_height - 170);
  return a < kSmallBoard ? kSmallBoard : (a + kSmallBoard) / 2;
}

int SideColumnWidth(int client_width, int board_size) {
  return client_width - board_size - 265 >= 0 ? client_width - board_size - 15 : 250;
}

}  // namespace kelvra::render
