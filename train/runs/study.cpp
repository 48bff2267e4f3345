#include "train/runs/study.h"

#include <cmath>

#include "train/core/format.h"
#include "train/runs/checkpoint.h"

std::vector<RunSetting> study_settings(const TrainOptions& options,
                                       std::vector<std::string>* left_out) {
  const RunSetting base = options;
  if (!options.Study()) return {base};
  auto or_base = [](auto list, auto value) {
    if (list.empty()) list.push_back(value);
    return list;
  };
  std::vector<RunSetting> settings;
  for (const LearningRule method : or_base(options.methods, base.method))
    for (const double rate : or_base(options.rates, base.rate))
      for (const int hidden : or_base(options.hiddens, base.hidden))
        for (const int ring : or_base(options.rings, base.ring))
          for (const Task task : or_base(options.tasks, base.task))
            for (const int truncation : or_base(options.truncations, base.truncation)) {
              RunSetting s = base;
              s.method = method;
              s.rate = rate;
              s.hidden = hidden;
              s.ring = ring;
              s.task = task;
              s.truncation = truncation;
              const std::string error = rule_bounds_error(s);
              if (error.empty())
                settings.push_back(s);
              else
                left_out->push_back("rtrl-train: leaving out " +
                                    count_text(s.hidden, "hidden unit") + setting_text(s) + ": " +
                                    error + "\n");
            }
  return settings;
}

std::string setting_label(const RunSetting& s) {
  return count_text(s.examples, "example") + ", " + count_text(s.hidden, "hidden unit") +
         setting_text(s) + ", " + row_every_text(s.report);
}

std::string task_checkpoint_path(const std::string& path, const RunSetting& s, std::uint32_t seed,
                                 bool study) {
  if (!study) return seed_checkpoint_path(path, seed);
  const std::string with = seed_checkpoint_path(path, seed);
  const std::string tag = "-seed" + std::to_string(seed);
  const size_t at = with.rfind(tag);
  return with.substr(0, at) + "-" + learning_rule_name(s.method) + "-rate" + rate_text(s.rate) +
         format("-hidden%d-ring%d", s.hidden, s.ring) +
         (s.task != kDefaultTask ? std::string("-") + task_name(s.task) : std::string()) +
         (s.truncation != 1 ? format("-truncation%d", s.truncation) : std::string()) +
         with.substr(at);
}

double training_cost(const RunSetting& s) {
  const bool full = learning_rule_info(s.method).kept == Sensitivities::kFull;
  // bptt's backward pass grows with the examples it reaches through.
  return static_cast<double>(s.examples) * std::pow(static_cast<double>(s.hidden), full ? 4 : 2) *
         s.ring * s.truncation;
}

void part_range(const std::vector<RunSetting>& trainings, int k, int n, size_t* first,
                size_t* last) {
  std::vector<double> before(trainings.size() + 1, 0.0);  // the cost of the trainings before
  for (size_t t = 0; t < trainings.size(); ++t)
    before[t + 1] = before[t] + training_cost(trainings[t]);
  // The cut j: nearest to j/n of the whole, at or after cut j - 1.
  auto cut = [&](int j, size_t from) {
    if (j == n) return trainings.size();
    const double target = before.back() * j / n;
    size_t best = from;
    for (size_t i = from; i <= trainings.size(); ++i) {
      if (std::fabs(before[i] - target) < std::fabs(before[best] - target)) best = i;
      if (before[i] > target) break;  // the costs only grow from here
    }
    return best;
  };
  size_t at = 0;
  for (int j = 1; j < k; ++j) at = cut(j, at);
  *first = at;
  *last = cut(k, at);
}
