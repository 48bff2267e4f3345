// The names of the temporary files that a signal or a fatal end removes:
// slots in a chain of blocks that grows without a lock and never shrinks,
// so that a signal handler may walk it while any thread adds to it.
// exit_cleanup_mkstemp (exit_cleanup.h) fills a slot.
#pragma once

// The name of the file of the slot numbered, while the file is there (made
// and neither renamed nor removed); otherwise null. Async-signal-safe.
const char* temp_slot_live_name(int number);
// The file of the slot numbered was renamed or removed: the slot serves
// the next file.
void temp_slot_release(int number);
// Removes every file still registered, waiting for one being made on
// another thread. Async-signal-safe.
void remove_temporaries();
