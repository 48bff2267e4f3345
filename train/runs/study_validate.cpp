// A study's search and then, with --validate, its best setting on the
// held-out seeds (run_study, sweep.h).
#include "train/runs/sweep.h"

#include "train/core/format.h"
#include "train/runs/run_outputs.h"

std::string validation_path(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= base) dot = path.size();
  return path.substr(0, dot) + "-validation" + path.substr(dot);
}

int run_study(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress) {
  RunSetting best;
  const int status = run_sweep(options, out, err, progress, &best);
  if (status != kExitOk || options.validate.empty()) return status;
  // The best setting alone on the held-out seeds, its files beside the
  // search's; the search's are in place already.
  TrainOptions held_out = options;
  static_cast<RunSetting&>(held_out) = best;
  held_out.methods.clear();
  held_out.rates.clear();
  held_out.hiddens.clear();
  held_out.rings.clear();
  held_out.seeds = options.validate;
  held_out.validate.clear();
  if (!options.csv.empty()) held_out.csv = validation_path(options.csv);
  if (!options.svg.empty()) held_out.svg = validation_path(options.svg);
  if (!options.save.empty()) held_out.save = validation_path(options.save);
  // Neither file is standard output (the options see to it): the table is.
  std::fprintf(out, "# validation of the best setting on %s (%s)\n",
               count_text(static_cast<long long>(held_out.seeds.size()), "held-out seed").c_str(),
               seed_list_text(held_out.seeds).c_str());
  const std::string error = stream_error(out, "standard output");
  if (!error.empty()) return report_failure(err, error);
  return run_sweep(held_out, out, err, progress);
}
