#include "train/runs/run_save.h"

#include "train/files/checkpoint_file.h"
#include "train/files/exit_cleanup.h"

std::string CSaveFile::Open() {
  file_.reset(new AtomicFile(path_, out_, err_));
  return file_->Open();
}

std::string CSaveFile::Write(const Checkpoint& checkpoint) {
  return file_->Finish(encode_checkpoint(checkpoint));
}

std::string CSaveFile::Place(bool more) {
  std::string error = file_->Place();
  if (error.empty() && more) error = Open();
  return error;
}

std::string save_pair(AtomicFile* csv, CSaveFile& save, const Checkpoint& checkpoint, bool more) {
  PendingFile rows;
  std::string error;
  if (csv != nullptr) error = csv->Copy(std::string(), &rows);
  if (error.empty()) error = save.Write(checkpoint);
  if (!error.empty()) return error;
  // The two renames are not cut in two by a signal (exit_cleanup.h).
  exit_cleanup_save_begin();
  error = rows.Place();
  if (error.empty()) error = save.Place(more);
  if (error.empty()) exit_cleanup_note_saved();
  exit_cleanup_save_end();
  return error;
}
