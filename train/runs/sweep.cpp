#include "train/runs/sweep.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

#include "network/thread_team.h"
#include "train/core/format.h"
#include "train/files/atomic_file.h"
#include "train/files/exit_cleanup.h"
#include "train/output/progress_line.h"
#include "train/runs/checkpoint.h"
#include "train/runs/run.h"
#include "train/runs/study.h"
#include "train/runs/study_plan.h"
#include "train/runs/summary.h"
#include "train/runs/sweep_closing.h"
#include "train/runs/sweep_seeds.h"

std::string seed_list_text(const std::vector<std::uint32_t>& seeds) {
  std::string text;
  for (size_t k = 0; k < seeds.size();) {
    size_t end = k;  // the last seed of a run of consecutive ones
    while (end + 1 < seeds.size() && seeds[end + 1] == seeds[end] + 1) ++end;
    if (!text.empty()) text += ",";
    text += std::to_string(seeds[k]);
    if (end > k) text += "-" + std::to_string(seeds[end]);
    k = end + 1;
  }
  return text;
}

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The first seed's file gives the sweep's setting, read whole and checked
// before any training starts. Of every other seed's file the small
// sections alone are read then (read_resumed_front), its setting checked
// against the first's and its CSV record kept for StartCsv, with the
// file's digest; the file is read whole when its training takes it
// (CSweepSeeds), so that the files in memory are no more than the jobs,
// and refused unless it is still the file that was looked at. So a file
// that is missing, unsound or of another setting, or a CSV file that does
// not hold a seed's rows, is refused before anything is trained.
int read_seed_files(const TrainOptions& options, std::FILE* out, std::FILE* err,
                    RunSetting* setting, Checkpoint* first, long long* trained,
                    std::vector<SeedFile>* looked) {
  const std::vector<std::uint32_t>& seeds = options.seeds;
  std::vector<std::string> files;
  for (const std::uint32_t seed : seeds)
    files.push_back(seed_checkpoint_path(options.resume, seed));
  if (overwritten_input(files, options, out, err)) return kExitUsage;
  int status = read_resume(files[0], options, &seeds[0], nullptr, first, setting, trained, err);
  std::vector<SeedFile> all(seeds.size());
  for (size_t k = 0; status == kExitOk && k < seeds.size(); ++k) {
    SeedFile& file = all[k];
    file.name = "'" + files[k] + "'";
    Checkpoint front;
    if (k > 0) {
      RunSetting read;
      std::string message;
      status = read_resumed_front(files[k], options, &seeds[k], setting, &front, &read, nullptr,
                                  &file.digest, &message);
      std::fputs(message.c_str(), err);
      std::fflush(err);
    }
    if (status == kExitOk)
      file.has_record =
          read_csv_record(k > 0 ? front : *first, file.name, &file.record, &file.record_error);
  }
  if (status == kExitOk) *looked = std::move(all);
  return status;
}

// The text printed before and after the summary row of task k: a study's
// block of a setting, its name and header before its first seed, its
// closing line after its last.
using TaskText = std::function<std::string(size_t k, const std::vector<SeedSummary>& done)>;

// Waits for the seeds in turn: their summary rows on the table and their
// CSV rows into the file in ascending order, the progress line between.
// Returns an empty string, or what failed.
// kept: what the notice of a signal says of the CSV file once so many
// trainings are in it; null: a signal keeps nothing of it.
std::string collect_seeds(CSweepSeeds& sweep, const RunOutputs& outputs, ProgressLine& line,
                          long long total, const TaskText& before, const TaskText& after,
                          const std::function<std::string(size_t)>& kept,
                          std::vector<SeedSummary>* summaries, bool* csv_failed) {
  const size_t n = sweep.results.size();
  const Clock::time_point start = Clock::now();
  for (;;) {
    std::vector<SeedSummary> ready;
    std::string error;
    {
      std::unique_lock<std::mutex> hold(sweep.mutex);
      if (sweep.printed >= n) return std::string();
      sweep.finished.wait_for(hold, std::chrono::milliseconds(250), [&] {
        return sweep.results[sweep.printed].done || !sweep.spill_error.empty();
      });
      error = sweep.spill_error;
      // The rows of the seeds ready go into the CSV file in order, under
      // the lock that a seed's save takes for the file.
      for (; error.empty() && sweep.printed < n && sweep.results[sweep.printed].done;
           ++sweep.printed) {
        SeedResult& result = sweep.results[sweep.printed];
        ready.push_back(result.summary);
        if (outputs.csv) {
          // A signal finds the file with every seed's rows whole or none.
          if (kept) exit_cleanup_save_begin();
          error = result.csv->CopyTo(outputs.csv.get());
          // A file that goes on keeps the rows of the seeds to come too.
          std::string rest;
          if (error.empty() && kept && sweep.continues())
            error = sweep.SavedRows(sweep.printed + 1, &rest);
          if (error.empty() && kept)
            error = sweep.continues() ? outputs.csv->CopyKeptOnSignal(rest, kept(sweep.printed + 1),
                                                                      sweep.kept_copy.get())
                                      : outputs.csv->KeepOnSignal(kept(sweep.printed + 1));
          if (kept) exit_cleanup_save_end();
          *csv_failed = !error.empty();
          result.csv.reset();
        }
      }
    }
    if (!error.empty()) return error;
    if (!ready.empty()) {
      line.Clear();
      std::string text;
      for (const SeedSummary& s : ready) {
        const size_t k = summaries->size();
        text += before(k, *summaries);
        summaries->push_back(s);
        text += summary_row(s) + after(k, *summaries);
      }
      std::fputs(text.c_str(), outputs.table);
      error = stream_error(outputs.table, outputs.table_name);
      if (!error.empty()) return error;
    }
    if (summaries->size() < n) {
      std::vector<double> running;
      for (const auto& w : sweep.windows)
        if (!std::isnan(w.load())) running.push_back(w.load());
      line.Draw(sweep.trained, total, seconds_between(start, Clock::now()),
                running.empty() ? std::numeric_limits<double>::quiet_NaN() : median(running));
    }
  }
}

// Each seed's checkpoint is written whole when its seed saves; a path
// that cannot be written fails here, before the work, as a run's does.
std::string probe_saves(const TrainOptions& options, const std::vector<RunSetting>& tasks,
                        std::FILE* out, std::FILE* err) {
  for (const RunSetting& task : tasks) {
    if (options.save.empty()) break;
    AtomicFile probe(task_checkpoint_path(options.save, task, task.seed, options.Study()), out,
                     err);
    const std::string error = probe.Open();
    if (!error.empty()) return error;
  }
  return std::string();
}

// The trainings at once: --jobs, else as many as the cores hold teams of
// --threads, and no more than the trainings (at least one).
int jobs_of(const TrainOptions& options, size_t n) {
  return static_cast<int>(std::min<size_t>(
      std::max<size_t>(n, 1),
      static_cast<size_t>(options.jobs > 0 ? options.jobs
                                           : std::max(1, usable_cores() / options.threads))));
}

// Without saves, a signal keeps the CSV file of the trainings finished,
// each whole, and says which are in it; with saves, the files of the last
// save are kept, the rows and the checkpoints of one example (null). A
// file that goes on (continues) keeps the others' rows as they began.
std::function<std::string(size_t)> kept_text(const TrainOptions& options, const RunOutputs& outputs,
                                             bool study, bool continues, size_t n) {
  if (options.save_every != 0 || !outputs.csv || outputs.csv->InPlace()) return nullptr;
  return [&options, study, continues, n](size_t done) {
    std::string text = "; '" + options.csv + "' holds the rows of ";
    if (study)
      return text + format("the first %zu of the %zu trainings, each whole", done, n) +
             (done == n   ? "\n"
              : continues ? "; the rest have the rows they had when the sweep began\n"
                          : "; the rest are not in it\n");
    const std::vector<std::uint32_t> in(options.seeds.begin(), options.seeds.begin() + done),
        out(options.seeds.begin() + done, options.seeds.end());
    text += (in.size() == 1 ? "seed " : "seeds ") + seed_list_text(in) + ", each whole";
    if (!out.empty())
      text += std::string("; ") + (out.size() == 1 ? "seed " : "seeds ") + seed_list_text(out) +
              (continues ? (out.size() == 1 ? " has the rows it had" : " have the rows they had") +
                               std::string(" when the sweep began")
                         : (out.size() == 1 ? " is" : " are") + std::string(" not in it"));
    return text + "\n";
  };
}

// After a failure, the CSV file keeps the trainings that finished, in
// order and each whole, and a line says which are in it; a file that goes
// on keeps the others' rows as they began after them.
void keep_finished(CSweepSeeds& sweep, const RunOutputs& outputs,
                   const std::function<std::string(size_t)>& kept, bool csv_failed,
                   std::FILE* err) {
  if (!kept || !outputs.csv || csv_failed) return;
  const size_t n = sweep.results.size();
  std::string problem;
  for (; problem.empty() && sweep.printed < n && sweep.results[sweep.printed].done;
       ++sweep.printed) {
    problem = sweep.results[sweep.printed].csv->CopyTo(outputs.csv.get());
    sweep.results[sweep.printed].csv.reset();
  }
  if (!problem.empty() || sweep.printed == 0) return;
  if (sweep.continues()) {
    std::string rest;
    problem = sweep.SavedRows(sweep.printed, &rest);
    if (problem.empty()) problem = outputs.csv->Copy(rest, sweep.kept_copy.get());
    if (problem.empty()) problem = sweep.kept_copy->Place();
  } else {
    problem = outputs.csv->Commit();
  }
  if (!problem.empty()) return;
  std::fputs(("rtrl-train: " + kept(sweep.printed).substr(2)).c_str(), err);
  std::fflush(err);
}

// The trainings on jobs threads, each job with its team of threads made
// once for all its seeds, their rows collected meanwhile (collect_seeds)
// with the progress line; returns what failed, or an empty string.
std::string run_trainings(const TrainOptions& options, CSweepSeeds& sweep, int jobs,
                          const RunOutputs& outputs, std::FILE* progress, long long total,
                          CBlockTexts& texts, const std::function<std::string(size_t)>& kept,
                          std::vector<SeedSummary>* summaries, bool* csv_failed) {
  std::vector<std::thread> threads;
  for (int job = 0; job < jobs; ++job)
    threads.emplace_back([&sweep, &options, job] {
      CThreadTeam team(options.threads);
      const CThreadTeamScope shared(&team);
      sweep.Work(job);
    });
  ProgressLine line(progress);
  const TaskText before = [&](size_t k, const std::vector<SeedSummary>&) {
    return texts.Before(k);
  };
  const TaskText after = [&](size_t k, const std::vector<SeedSummary>& done) {
    return texts.After(k, done);
  };
  const std::string error =
      collect_seeds(sweep, outputs, line, total, before, after, kept, summaries, csv_failed);
  if (!error.empty()) sweep.Cancel();
  for (std::thread& t : threads) t.join();
  line.Clear();
  return error;
}

}  // namespace

int run_sweep(const TrainOptions& options, std::FILE* out, std::FILE* err, std::FILE* progress,
              RunSetting* best) {
  RunSetting setting = options;
  long long first_trained = 0;  // what the first seed's file had trained already
  Checkpoint first;
  std::vector<SeedFile> files;
  if (!options.resume.empty()) {
    const int read = read_seed_files(options, out, err, &setting, &first, &first_trained, &files);
    if (read != kExitOk) return read;
  }
  StudyPlan plan;
  const int planned = plan_study(options, setting, err, &plan);
  if (planned != kExitOk) return planned;
  const size_t n = plan.tasks.size();
  RunOutputs outputs;
  const int opened = open_outputs(options, out, err, &outputs);
  if (opened != kExitOk) return opened;
  auto fail = [&](const std::string& error) { return report_failure(err, error); };
  std::string error = probe_saves(options, plan.tasks, out, err);
  if (!error.empty()) return fail(error);

  const int jobs = jobs_of(options, n);
  // The CSV rows go into the file seed by seed in ascending order, as soon as
  // the seeds before have gone; until then each seed's rows wait in a RowSpill.
  CSweepSeeds sweep(options, plan.tasks, outputs.csv.get(), outputs.svg != nullptr, jobs,
                    options.resume.empty() ? nullptr : &first, std::move(files));
  error = sweep.StartCsv();
  if (!error.empty()) return fail(error);
  std::fputs(plan_heading(options, setting, plan, jobs).c_str(), outputs.table);
  error = stream_error(outputs.table, outputs.table_name);
  if (!error.empty()) return fail(error);
  std::vector<SeedSummary> summaries;
  CBlockTexts texts(plan);
  const std::function<std::string(size_t)> kept =
      kept_text(options, outputs, plan.study, sweep.continues(), n);
  bool csv_failed = false;
  // The progress line's total counts every seed's file as trained as far
  // as the first's (the files of one save are), before they are read.
  error = run_trainings(options, sweep, jobs, outputs, progress,
                        (setting.examples - first_trained) * static_cast<long long>(n), texts, kept,
                        &summaries, &csv_failed);
  if (!sweep.failure_text.empty()) {
    // A seed's file that cannot be read whole or is not the one looked at
    // before the training.
    std::fputs(sweep.failure_text.c_str(), err);
    std::fflush(err);
    keep_finished(sweep, outputs, kept, csv_failed, err);
    return sweep.failure_status;
  }
  if (!error.empty()) {
    const int status = fail(error);
    keep_finished(sweep, outputs, kept, csv_failed, err);
    return status;
  }
  std::fputs(sweep_closing(options, setting, plan, summaries, sweep, best).c_str(), outputs.table);
  error = stream_error(outputs.table, outputs.table_name);
  if (error.empty() && outputs.csv) error = outputs.csv->Commit();
  // Its copy for a signal, of the same rows now, goes after it.
  if (error.empty()) sweep.kept_copy.reset();
  if (error.empty() && outputs.svg)
    error = outputs.svg->Commit(sweep_closing_picture(options, setting, plan, sweep));
  if (!error.empty()) return fail(error);
  return kExitOk;
}
