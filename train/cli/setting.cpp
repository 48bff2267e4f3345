#include "train/cli/setting.h"

#include <charconv>

int most_hidden(LearningRule rule) { return learning_rule_info(rule).max_hidden; }

int most_ring(LearningRule rule) { return learning_rule_info(rule).long_ring ? kMaxRing : kRing; }

int most_truncation(LearningRule rule) { return rule == LearningRule::kBptt ? kMaxTruncation : 1; }

std::string rule_names(const std::vector<const char*>& names, const char* last) {
  std::string text;
  for (size_t r = 0; r < names.size(); ++r)
    text += (r == 0 ? "" : r + 1 == names.size() ? last : ", ") + std::string(names[r]);
  return text;
}

std::string rule_bounds_error(const RunSetting& setting) {
  const LearningRuleInfo& rule = learning_rule_info(setting.method);
  if (setting.ring > most_ring(setting.method)) {
    std::vector<const char*> long_ring;
    for (const LearningRuleInfo& info : kLearningRules)
      if (info.long_ring) long_ring.push_back(info.name);
    return "--ring " + std::to_string(setting.ring) + " is the " + rule_names(long_ring, " and ") +
           " rule's alone; --method " + rule.name + " takes a ring of 2";
  }
  if (setting.truncation > most_truncation(setting.method))
    return "--truncation " + std::to_string(setting.truncation) +
           " is the bptt rule's alone; --method " + rule.name + " takes a truncation of 1";
  if (setting.hidden > most_hidden(setting.method))
    return "bad value '" + std::to_string(setting.hidden) +
           "' for --hidden (a whole number from 1 to " + std::to_string(rule.max_hidden) +
           " with --method " + rule.name +
           (rule.kept == Sensitivities::kFull
                ? ", whose sensitivities grow with the cube of the hidden units)"
                : ")");
  return std::string();
}

std::string save_every_error(long long save_every, long long report) {
  if (save_every <= 0 || save_every % report == 0) return std::string();
  return "--save-every " + std::to_string(save_every) + " is not a multiple of --report " +
         std::to_string(report);
}

std::string rate_text(double rate) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate);
  return std::string(buffer, result.ptr);
}

std::string setting_text(const RunSetting& setting) {
  return std::string(", ") + learning_rule_name(setting.method) + " at rate " +
         rate_text(setting.rate) +
         (setting.ring != kRing ? ", ring " + std::to_string(setting.ring) : std::string()) +
         (setting.task != kDefaultTask ? std::string(", task ") + task_name(setting.task)
                                       : std::string()) +
         (setting.truncation != 1 ? ", truncation " + std::to_string(setting.truncation)
                                  : std::string());
}
