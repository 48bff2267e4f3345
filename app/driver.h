// The training driver: makes random 4-bit additions, trains the network on
// each, redraws its picture and prints the window statistics below it.
#pragma once

#include <cstdint>

#include "network/rnn.h"
#include "task/adder.h"

// The five status lines under the picture.
void print_status(const WindowStats& stats);

// The key line: the port byte as a signed 8-bit value (129 prints -127).
void print_keycmd(int port_byte);

// Passed as the port byte of draw_frame: no key line.
constexpr int kNoKeyLine = -1;

// One whole frame, as a running pass draws it: a line end, the compact
// picture of the network, the status lines and, unless port_byte is
// kNoKeyLine, the key line for port_byte.
void draw_frame(C_RNN& network, const WindowStats& stats, int port_byte);

// The last byte the keyboard sent, 0 to 255. Never waits.
int getkeystate();

// The whole program after the console is open, its random source seeded
// with seed (the program passes the current time): returns its exit status.
int run_driver(std::uint32_t seed);
