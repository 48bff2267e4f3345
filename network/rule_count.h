// A whole number that a learning rule carries from example to example, with
// its bounds: a member of a rule's state (network/learning_rules.h) beside
// its arrays, such as how many examples bptt's window holds. A checkpoint
// keeps the value, and its reader refuses one outside 0 ... most.
#pragma once

struct RuleCount {
  int value = 0;
  int most = 0;
};
