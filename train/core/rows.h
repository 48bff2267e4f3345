// The row of a learning curve: what the trainer makes (runs/), what the
// text, CSV and charts show (output/) and what a checkpoint keeps (files/)
// of each --report examples.
#pragma once

// One row of the learning curve.
struct TrainRow {
  long long examples = 0;      // examples trained so far
  long long row_examples = 0;  // examples in this row
  int windows = 0;             // complete windows that closed in this row
  double mean_window = 0.0;    // mean of their sums; NaN when windows == 0
  double smallest = 0.0;       // smallest complete-window sum so far (+inf before the first)
  double accuracy = 0.0;       // share of this row's examples with all bits right
  double per_second = 0.0;     // examples per second over the row's time
};
