#include "train/runs/study.h"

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
        for (const int ring : or_base(options.rings, base.ring)) {
          RunSetting s = base;
          s.method = method;
          s.rate = rate;
          s.hidden = hidden;
          s.ring = ring;
          const std::string error = rule_bounds_error(s);
          if (error.empty())
            settings.push_back(s);
          else
            left_out->push_back("rtrl-train: leaving out " + count_text(s.hidden, "hidden unit") +
                                setting_text(s) + ": " + error + "\n");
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
         format("-hidden%d-ring%d", s.hidden, s.ring) + with.substr(at);
}
