#pragma once

// Sizes of the on-screen board in the main window (plain arithmetic, so the
// window code and the tests share it).

namespace kelvra::render {

inline constexpr int kSmallBoard = 300;
inline constexpr int kLargeBoard = 10000;  // as large as fits

// The largest board edge the client area allows: the smaller of width - 285
// and height - 150, but at least 300.
int AvailableBoardEdge(int client_width, int client_height);

// The board size after laying out for `requested` (0 keeps `current`):
// lowered to the available edge when larger.
int LayoutBoardSize(int requested, int current, int client_width, int client_height);

// "Average": half of (a + 300), a = the smaller of width - 285 and height -
// 170; 300 when a is below 300.
int AverageBoardSize(int client_width, int client_height);

// Width of the column right of the board: width - size - 15 when width -
// size - 265 is not negative, else 250.
int SideColumnWidth(int client_width, int board_size);

}  // namespace kelvra::render
