/*
 * Lends the console the address of text until the destructor withdraws it.
 */
#include "testing/console_capture.h"

#include "console/output.h"

ConsoleCapture::ConsoleCapture() { console_capture(&text); }

ConsoleCapture::~ConsoleCapture() { console_capture(nullptr); }

std::string ConsoleCapture::Take() {
  std::string taken;
  // The swap empties text in place, so the lent address stays valid.
  taken.swap(text);
  return taken;
}
