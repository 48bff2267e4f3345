// rtrl-adder: trains a recurrent network to add two 4-bit numbers, live.
#include "app/console.h"
#include "app/driver.h"

int main() {
  console_open();
  return run_driver();
}
