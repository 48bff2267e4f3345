// The PC keyboard as the program sees it: the keyboard controller of
// keyboard_controller.h (its data port and the key buffer), fed from the bytes
// of standard input (or another descriptor) through the key decoder.
#pragma once

#include "console/keyboard_controller.h"

// Waits for a keystroke in the key buffer and takes it: its character, or 0
// and at the next call its scan code for a key without one.
int getch();

// For a loop that only reads the port while it waits (the paused driver):
// returns at once when inportb has a new byte to give, otherwise waits in the
// kernel, without a timeout, until a byte comes in, a lone ESC has waited its
// time, or a signal comes (such as a change of the window's size, or the
// return from a stop, after which the screen is to be drawn again).
void wait_for_keyboard();

// The last scan code byte the keyboard sent (port 0x60; other ports: 0xFF).
unsigned char inportb(unsigned short port);

// Makes the console's keyboard read from fd, with an empty port (holding 156)
// and an empty key buffer. console_open() is not needed for this; tests feed
// keystrokes through a pipe.
void keyboard_attach(int fd);
