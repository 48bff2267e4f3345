// The window the driver's screen needs, and the notice it shows in place of
// the screen in a smaller one.
#pragma once

#include <string>
#include <vector>

// The status lines are 40 characters wide. Rows: the picture and the status
// take rows 1 to 39, a pause and a resume print their "getch" lines on rows
// 40 and 41, and the line end that begins the next frame moves the cursor to
// row 43. In a window of fewer rows any pause and resume scrolls the screen.
constexpr int kScreenColumns = 40;
constexpr int kScreenRows = 43;

// True when a window of columns x rows holds the whole screen.
bool window_fits(int columns, int rows);

// The notice for a window of columns x rows that is too small: what the
// screen needs, what the window has, that training goes on, and how to end.
// Its words are wrapped into lines of fewer than columns characters, at most
// rows of them, so that drawing it never scrolls (what does not fit is cut).
std::vector<std::string> small_window_notice(int columns, int rows);

// Draws the notice from the top-left corner of an erased screen, with no
// line end.
void draw_small_window_notice(int columns, int rows);
