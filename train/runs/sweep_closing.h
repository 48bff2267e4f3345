// The end of a sweep or a study once every training is in: the closing
// lines of the table (a study's settings side by side and the best of
// them) and the SVG picture.
#pragma once

#include <string>
#include <vector>

#include "train/cli/options.h"
#include "train/runs/study_plan.h"
#include "train/runs/summary.h"
#include "train/runs/sweep_seeds.h"

// What closes the table: of a sweep its summary_closing, of a study the
// table of its settings and the line of the best, which *best receives
// when not null (a sweep's best is its setting).
std::string sweep_closing(const TrainOptions& options, const RunSetting& setting,
                          const StudyPlan& plan, const std::vector<SeedSummary>& summaries,
                          const CSweepSeeds& sweep, RunSetting* best);

// The SVG picture: of a sweep every seed's curve and the pooled grid, of a
// study a panel a setting. Takes the curves out of the sweep's results.
std::string sweep_closing_picture(const TrainOptions& options, const RunSetting& setting,
                                  const StudyPlan& plan, CSweepSeeds& sweep);
