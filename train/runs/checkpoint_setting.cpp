#include "train/runs/checkpoint_setting.h"

#include "process/parsed_arguments.h"
#include "train/core/format.h"
#include "train/runs/checkpoint_fields.h"

namespace {

// The fields of the section, in the order of the file; a bound that
// depends on the rule takes the rule just read.
template <class V>
void walk_setting(V& v, RunSetting& s) {
  v.Section("setting");
  const LearningRule rule = v.Rule("method", s.method);
  v.Integer("seed", s.seed, 0, 4294967295LL);
  v.Integer("hidden", s.hidden, 1, most_hidden(rule));
  v.Integer("ring", s.ring, kMinRing, most_ring(rule));
  v.Integer("report", s.report, 1, kMaxExamples);
  const double rate = v.Double("learning_rate", s.rate);
  if (!(rate > 0 && rate <= kMaxRate))
    v.Fail(format("the learning rate %g is not one from above 0 to %g", rate, kMaxRate));
  v.Integer("examples", s.examples, 1, kMaxExamples);
  // Files made before there were tasks and truncations are of add and 1,
  // and so are those that leave them out.
  if (v.Optional("task", s.task != kDefaultTask)) v.TaskName("task", s.task);
  if (v.Optional("truncation", s.truncation != 1))
    v.Integer("truncation", s.truncation, 1, most_truncation(rule));
}

}  // namespace

void add_setting(Checkpoint* checkpoint, const RunSetting& setting) {
  CFieldWriter writer(checkpoint);
  RunSetting s = setting;
  walk_setting(writer, s);
}

std::string read_setting(const Checkpoint& checkpoint, const std::string& name, RunSetting* setting,
                         long long* trained) {
  CFieldReader reader(checkpoint, name);
  RunSetting read = *setting;
  walk_setting(reader, read);
  long long done = 0;
  if (reader.error.empty()) reader.Commit();
  if (!reader.ReadInteger("training", "examples", 0, read.examples, &done)) return reader.error;
  *setting = read;
  if (trained != nullptr) *trained = done;
  return std::string();
}

std::string resumed_setting(const RunSetting& saved, long long trained, const TrainOptions& options,
                            const std::string& name, const std::uint32_t* sweep_seed,
                            const RunSetting* shared, RunSetting* run) {
  // The value that the run must have, when one is given: the option's, or
  // the first file's of a sweep.
  auto given = [&](const char* option) { return shared != nullptr || options.Named(option); };
  const RunSetting& asked = shared != nullptr ? *shared : options;
  auto contradicts = [&](const char* option, long long value, long long in_file) {
    return format("--%s %lld contradicts checkpoint %s, made with %lld", option, value,
                  name.c_str(), in_file);
  };
  if (sweep_seed == nullptr) {
    if (options.Named("seed") && options.seed != saved.seed)
      return contradicts("seed", options.seed, saved.seed);
  } else if (*sweep_seed != saved.seed) {
    return format("checkpoint %s is of seed %u, not %u", name.c_str(), saved.seed, *sweep_seed);
  }
  const struct {
    const char* option;
    long long value, in_file;
  } checks[] = {
      {"hidden", asked.hidden, saved.hidden},
      {"ring", asked.ring, saved.ring},
      {"report", asked.report, saved.report},
  };
  for (const auto& c : checks)
    if (given(c.option) && c.value != c.in_file) return contradicts(c.option, c.value, c.in_file);
  if (given("method") && asked.method != saved.method)
    return format("--method %s contradicts checkpoint %s, made with %s",
                  learning_rule_name(asked.method), name.c_str(), learning_rule_name(saved.method));
  if (given("task") && asked.task != saved.task)
    return format("--task %s contradicts checkpoint %s, made with %s", task_name(asked.task),
                  name.c_str(), task_name(saved.task));
  if (given("truncation") && asked.truncation != saved.truncation)
    return contradicts("truncation", asked.truncation, saved.truncation);
  if (given("rate") && asked.rate != saved.rate)
    return format("--rate %s contradicts checkpoint %s, made with %s",
                  rate_text(asked.rate).c_str(), name.c_str(), rate_text(saved.rate).c_str());
  RunSetting result = saved;
  if (given("examples")) result.examples = asked.examples;
  if (result.examples < trained)
    return format(
        "--examples %lld is less than the %lld examples of checkpoint %s (--examples "
        "counts the total)",
        result.examples, trained, name.c_str());
  const std::string error = save_every_error(options.save_every, result.report);
  if (!error.empty()) return error;
  *run = result;
  return std::string();
}

namespace {

// read_resumed of a checkpoint once loaded, error what loading it said.
int check_resumed(std::string error, const std::string& path, const TrainOptions& options,
                  const std::uint32_t* sweep_seed, const RunSetting* shared,
                  const Checkpoint* checkpoint, RunSetting* setting, long long* trained,
                  std::string* message) {
  const std::string name = "'" + path + "'";
  RunSetting saved;
  long long done = 0;
  if (error.empty()) error = read_setting(*checkpoint, name, &saved, &done);
  if (!error.empty()) {
    *message = "rtrl-train: " + error + "\n";
    return kExitFile;
  }
  error = resumed_setting(saved, done, options, name, sweep_seed, shared, setting);
  if (!error.empty()) {
    *message = usage_error_text("rtrl-train", error);
    return kExitUsage;
  }
  if (trained != nullptr) *trained = done;
  return kExitOk;
}

}  // namespace

int read_resumed(const std::string& path, const TrainOptions& options,
                 const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* checkpoint,
                 RunSetting* setting, long long* trained, std::string* message,
                 std::uint64_t* digest) {
  std::string error = load_checkpoint(path, checkpoint, digest);
  return check_resumed(error, path, options, sweep_seed, shared, checkpoint, setting, trained,
                       message);
}

int read_resumed_front(const std::string& path, const TrainOptions& options,
                       const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* front,
                       RunSetting* setting, long long* trained, std::uint64_t* digest,
                       std::string* message) {
  std::string error = load_checkpoint_sections(path, {"setting", "training", "csv"}, front, digest);
  return check_resumed(error, path, options, sweep_seed, shared, front, setting, trained, message);
}

int read_resume(const std::string& path, const TrainOptions& options,
                const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* checkpoint,
                RunSetting* setting, long long* trained, std::FILE* err) {
  std::string message;
  const int status =
      read_resumed(path, options, sweep_seed, shared, checkpoint, setting, trained, &message);
  std::fputs(message.c_str(), err);
  std::fflush(err);
  return status;
}
