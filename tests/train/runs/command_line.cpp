#include "tests/train/runs/command_line.h"

#include <sys/stat.h>

#include <cstdio>

#include "process/parsed_arguments.h"
#include "tests/train/train_support.h"
#include "train/cli/options.h"
#include "train/runs/evaluate.h"
#include "train/runs/run.h"
#include "train/runs/sweep.h"

std::vector<std::string> lines_in(const std::string& text) { return split(text, '\n'); }

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

std::string in(const ScratchDir& dir, const std::string& name) { return dir.path + "/" + name; }

std::string listing(const std::string& dir) {
  std::string names;
  for (const std::string& name : entries(dir)) names += name + "\n";
  return names;
}

Result train(const std::vector<std::string>& args) {
  Result r;
  ParsedOptions parsed = parse_train_options(args);
  if (!parsed.ok) {
    r.status = kExitUsage;
    r.err = usage_error_text("rtrl-train", parsed.error);
    return r;
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const TrainOptions& o = parsed.options;
  r.status = !o.evaluate.empty() ? run_evaluate(o, out, err)
             : !o.seeds.empty()  ? run_sweep(o, out, err, nullptr)
                                 : run_train(o, out, err, nullptr);
  r.out = read_stream(out);
  r.err = read_stream(err);
  std::fclose(out);
  std::fclose(err);
  return r;
}
