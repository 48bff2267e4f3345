// What rtrl-train undoes when it is ended from outside: by a signal or by
// exhausted memory.
//
// Every signal whose default action ends the process (HUP INT QUIT ILL TRAP
// ABRT BUS FPE USR1 SEGV USR2 PIPE ALRM TERM STKFLT XCPU XFSZ VTALRM PROF IO
// PWR SYS and the real-time signals) gets one handler, which
//   1. removes every temporary file still registered here (unlink of names
//      stored before the run: async-signal-safe),
//   2. erases the progress line if one is drawn,
//   3. writes one notice on standard error (not for SIGPIPE: the reader of
//      the output went away, and the end is quiet): "rtrl-train:
//      interrupted after 370112 examples; no file written", or for a job
//      that trains nothing "rtrl-train: ended by SIGTERM while summarizing;
//      no file written", and
//   4. raises the signal again with its default action, so that the shell
//      sees the process ended by it: status 128 + n (INT 130, HUP 129,
//      PIPE 141, TERM 143); SIGABRT, which a failed index check raises
//      after its report, ends with status 255 instead, as in rtrl-adder.
// The signals follow the one rule of process/signal_exit.h: one that the
// parent set to be ignored stays ignored; the clean-up runs once, with the
// other ending signals held off, then a handler that was there before (a
// sanitizer's, a profiler's) has its say. Exhausted memory
// (a failed new anywhere, not only the network's blocks) and a failed check
// remove the files too, through the fatal hook of arrays/check.h (and then
// run the hook that was set before it); exhausted
// memory ends with the program's own notice and status 255. The handler
// acts at once, in the middle of an example if need be, on whichever thread
// receives the signal; the runs of several threads share it.
#pragma once

#include <string>

// Installs the handlers and the exhausted-memory hook. Call once, at start.
void exit_cleanup_install();
// Puts the default actions back once the files are in place: the process
// has nothing left to undo.
void exit_cleanup_uninstall();

// Creates a temporary file from a mkstemp template (private, O_EXCL) and
// registers its name for removal by a signal, with the signals of the
// calling thread blocked in between, so that no signal can leave the file
// behind. As many files may be registered at once as the process can hold
// open (the slots grow as they are taken). Returns the descriptor, or -1
// with errno set (that of mkstemp, or ENAMETOOLONG: the name does not fit
// a slot); *name receives the file's name and *slot its slot. Any thread
// may make files: a signal that another thread takes meanwhile waits for
// the file and removes it.
int exit_cleanup_mkstemp(const std::string& name_template, std::string* name, int* slot);
// The file of the slot was renamed or removed: a signal leaves its name
// alone, and the slot serves the next file.
void exit_cleanup_release(int slot);

// Output written in place (standard output, a FIFO, a device) cannot be
// taken back; the notice then says so instead of "no file written".
void exit_cleanup_note_in_place();
// Files were put in place before the end (--save-every): the notice then
// says that those of the last save are kept.
void exit_cleanup_note_saved();
// A save, the CSV rows and the checkpoint of one example put in place one
// after the other, is not cut in two by a signal: between begin and end the
// calling thread takes no signal, and a handler on another thread waits for
// the end before it removes anything. Only a kill that no handler sees
// (SIGKILL, a power cut) can fall between the two files. Nothing between
// begin and end may wait for another thread.
void exit_cleanup_save_begin();
void exit_cleanup_save_end();

// What a signal keeps of a sweep's CSV file: the temporary file of slot,
// which holds the rows of the seeds finished so far, each whole, is renamed
// to target instead of removed, and the notice ends with ending (such as
// "; 'sweep.csv' holds the rows of seeds 1-6, each whole; seeds 7-16 are not
// in it\n") instead of "; no file written". Called between
// exit_cleanup_save_begin and exit_cleanup_save_end, with the file's text
// written out, each time a seed's rows have gone in. Texts too long for the
// handler's buffers are cut.
void exit_cleanup_keep_on_signal(int slot, const std::string& target, const std::string& ending);

// The progress line on descriptor fd is drawn (fd) or erased (-1).
void exit_cleanup_progress(int fd);

// Examples trained so far by every run of the process, for the notice.
void exit_cleanup_count(long long examples);

// A job that trains nothing (--summarize, --evaluate) is named in the notice
// while this lives, by doing ("summarizing", "evaluating": a text that lives
// as long as the process): "while summarizing" then stands in place of
// "after 0 examples".
class ExitCleanupJob {
 public:
  explicit ExitCleanupJob(const char* doing);
  ~ExitCleanupJob();
  ExitCleanupJob(const ExitCleanupJob&) = delete;
  ExitCleanupJob& operator=(const ExitCleanupJob&) = delete;
};
