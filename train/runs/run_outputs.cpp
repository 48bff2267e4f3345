#include "train/runs/run_outputs.h"

#include <cerrno>
#include <cstring>

#include "process/parsed_arguments.h"
#include "train/files/checkpoint_file.h"

int report_failure(std::FILE* err, const std::string& error) {
  std::fprintf(err, "rtrl-train: %s\n", error.c_str());
  std::fflush(err);
  return kExitFile;
}

std::string stream_error(std::FILE* stream, const char* name) {
  errno = 0;
  if (std::fflush(stream) == 0 && !std::ferror(stream)) return std::string();
  return std::string("cannot write to ") + name + ": " + std::strerror(errno ? errno : EIO);
}

namespace {

// What overwritten_input says, or an empty string.
std::string overwritten_input_text(const std::vector<std::string>& paths,
                                   const TrainOptions& options, std::FILE* out, std::FILE* err,
                                   std::FILE* in) {
  std::vector<std::string> inputs;
  for (const std::string& path : paths)
    inputs.push_back(path == "-" ? stream_identity(in) : file_identity(path));
  auto input_named = [&](const std::string& identity) -> std::string {
    for (size_t k = 0; k < inputs.size() && !identity.empty(); ++k)
      if (inputs[k] == identity)
        return paths[k] == "-" ? std::string("standard input") : "'" + paths[k] + "'";
    return std::string();
  };
  bool file_on_out = false;
  for (auto [option, path] :
       {std::make_pair("csv", &options.csv), std::make_pair("svg", &options.svg)}) {
    if (*path == "-") file_on_out = true;
    if (path->empty() || *path == "-") continue;
    const std::string input = input_named(file_identity(*path));
    if (!input.empty())
      return std::string("--") + option + " '" + *path + "' would overwrite the input " + input;
  }
  for (auto [stream, name] : {std::make_pair(out, "standard output"),
                              std::make_pair(file_on_out ? err : nullptr, "standard error")}) {
    const std::string input = stream != nullptr ? input_named(stream_identity(stream)) : "";
    if (!input.empty())
      return std::string(name) + " is the input " + input + ", which it would overwrite";
  }
  return std::string();
}

}  // namespace

bool overwritten_input(const std::vector<std::string>& inputs, const TrainOptions& options,
                       std::FILE* out, std::FILE* err, std::FILE* in) {
  const std::string clash = overwritten_input_text(inputs, options, out, err, in);
  if (clash.empty()) return false;
  std::fputs(usage_error_text("rtrl-train", clash).c_str(), err);
  return true;
}

int open_outputs(const TrainOptions& options, std::FILE* out, std::FILE* err, RunOutputs* outputs) {
  if (!options.csv.empty() && !options.svg.empty() &&
      output_identity(options.csv, out) == output_identity(options.svg, out)) {
    std::fputs(
        usage_error_text("rtrl-train", "--csv and --svg name the same file '" + options.svg + "'")
            .c_str(),
        err);
    return kExitUsage;
  }
  if (!options.save.empty() && output_identity(options.save, out) == "standard output") {
    std::fputs(usage_error_text("rtrl-train", "--save writes a file, not standard output").c_str(),
               err);
    return kExitUsage;
  }
  for (const std::string* other : {&options.csv, &options.svg})
    if (!options.save.empty() && !other->empty() &&
        output_identity(options.save, out) == output_identity(*other, out)) {
      std::fputs(usage_error_text("rtrl-train", std::string("--save and --") +
                                                    (other == &options.csv ? "csv" : "svg") +
                                                    " name the same file '" + options.save + "'")
                     .c_str(),
                 err);
      return kExitUsage;
    }
  // The files are opened first, so that a bad path fails before the work.
  for (auto [path, file] :
       {std::make_pair(&options.csv, &outputs->csv), std::make_pair(&options.svg, &outputs->svg)}) {
    if (path->empty()) continue;
    file->reset(new AtomicFile(*path, out, err));
    const std::string error = (*file)->Open();
    if (!error.empty()) return report_failure(err, error);
  }
  // A file on standard output takes it whole; the table goes to standard error.
  const bool on_err = (outputs->csv && outputs->csv->TakesStandardOutput()) ||
                      (outputs->svg && outputs->svg->TakesStandardOutput());
  outputs->table = on_err ? err : out;
  outputs->table_name = on_err ? "standard error" : "standard output";
  return kExitOk;
}
