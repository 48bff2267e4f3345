// The setting section of a checkpoint: how the run it holds was made. It
// is written first, read back within the command line's bounds, and
// compared with the command line here, in one place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "process/exit_status.h"

#include "train/cli/options.h"
#include "train/files/checkpoint_file.h"

// Adds the section "setting" to the checkpoint: the method, seed, hidden
// units, ring, report, learning rate and the examples the run is made for.
void add_setting(Checkpoint* checkpoint, const RunSetting& setting);

// Reads the setting of a checkpoint (name: the file, for messages) and,
// when trained is not null, the examples trained when it was saved.
// Returns an empty string, or one line saying what is missing or out of
// bounds; *setting is then untouched.
std::string read_setting(const Checkpoint& checkpoint, const std::string& name, RunSetting* setting,
                         long long* trained);

// The setting of a run resumed from a checkpoint of the saved setting:
// an option that was not given takes the file's value; one given with
// another value is a usage error (one line, returned). --examples counts
// the total and must not be less than the examples trained. For a seed of
// a sweep, sweep_seed is its seed, which the file must be of, and shared
// (when not null) the setting of the sweep's first file, which the others
// must have as if it had been given.
std::string resumed_setting(const RunSetting& saved, long long trained, const TrainOptions& options,
                            const std::string& name, const std::uint32_t* sweep_seed,
                            const RunSetting* shared, RunSetting* run);

// --resume: reads the checkpoint at path into *checkpoint and gives the
// run's setting, the file's and the options' (resumed_setting; sweep_seed
// and shared as there). Returns kExitOk, or kExitFile for a file that
// cannot be read or is not a sound checkpoint, or kExitUsage for options
// that contradict it, each with its message on err (a usage error with the
// line that points to --help). *trained, when not null, receives the
// examples the checkpoint has trained.
int read_resume(const std::string& path, const TrainOptions& options,
                const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* checkpoint,
                RunSetting* setting, long long* trained, std::FILE* err);

// The same, the message (a whole text, its line ends included) into
// *message instead of on a stream: for a seed of a sweep, read on its
// thread when its turn comes. digest, when not null, receives the file's
// checkpoint_digest (checkpoint_file.h) once the file is read and sound,
// whatever its setting.
int read_resumed(const std::string& path, const TrainOptions& options,
                 const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* checkpoint,
                 RunSetting* setting, long long* trained, std::string* message,
                 std::uint64_t* digest = nullptr);

// read_resumed of the file's small sections alone, the setting, the
// training's figures and the CSV record (load_checkpoint_sections), into
// *front, the file's digest into *digest: for a seed of a sweep, looked at
// before any training starts without keeping its bodies.
int read_resumed_front(const std::string& path, const TrainOptions& options,
                       const std::uint32_t* sweep_seed, const RunSetting* shared, Checkpoint* front,
                       RunSetting* setting, long long* trained, std::uint64_t* digest,
                       std::string* message);
