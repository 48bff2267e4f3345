#include "train/cli/setting.h"

#include <charconv>

int most_hidden(LearningRule rule) {
  return rule == LearningRule::kRtrl ? kMaxHidden : kMaxHiddenBare;
}

int most_ring(LearningRule rule) { return rule == LearningRule::kRtrl ? kMaxRing : kRing; }

std::string rule_bounds_error(const RunSetting& setting) {
  if (setting.ring > most_ring(setting.method))
    return "--ring " + std::to_string(setting.ring) + " is the rtrl rule's alone; --method " +
           learning_rule_name(setting.method) + " takes a ring of 2";
  if (setting.hidden > most_hidden(setting.method))
    return "bad value '" + std::to_string(setting.hidden) +
           "' for --hidden (a whole number from 1 to 128 with --method rtrl, whose "
           "sensitivities grow with the cube of the hidden units)";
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
         (setting.ring != kRing ? ", ring " + std::to_string(setting.ring) : std::string());
}
