// Lock files: a small file beside a shared file, created exclusively, that
// names its owner by process id. The work-zone store takes zone.lck and the
// tool journal outil<N>.lck before opening their files.
//
// A lock whose modification time stays unchanged for 10 seconds while a
// process waits for it is taken as stale and removed. Locks are advisory:
// callers open their file whatever lock_file answers.
//
// Current and middle forms: the file holds the owner's process id as decimal
// text and one NUL byte; a lock holding our own id is ours at once; waiters
// poll every 200 ms. Older form (plat::older_form()): the file is empty, an
// existing lock is never ours, and lock_file retries without pausing.
//
// Paths are the libraries' texts ('\' separators); only their first 256
// characters are used. Stamps are modification times in whole seconds; 0
// means that no lock was taken.
#pragma once

#include <cstdint>

#include "platform/os.hpp"

namespace svc {

// Progress routine of a wait: called at most once per second with the
// seconds waited; a non-zero answer aborts the wait. When the wait ends it is
// called once more with the negated final status.
using lock_progress = int (*)(void* user, const char* path, int seconds);

// 0 or more: the lock is ours (created now, or it holds our process id);
// -1: held by another process (or unreadable); -2: cannot be created for a
// reason other than its existence. Older form: 0 created, -1 any failure.
int lock_try(const char* path);

// The modification time of the lock when it exists and holds that process
// id, else 0 (with a diagnostic in verbose mode). Not in the older form,
// where it answers 0.
std::int64_t lock_verify(const char* path, int pid);

// Takes the lock, waiting for it. Returns the lock stamp; status 0 taken,
// 1 taken after a stale lock was removed, 2 given up, 3 aborted by the
// progress routine.
std::int64_t lock_file(const char* path, int& status);

// Removes the lock: status 1 removed, 2 not removed. In the current and
// middle forms only a lock holding our own process id is removed (a lock
// taken over by another process as stale is theirs now). When the path's
// directory is missing, the bare file name in the current directory is
// tried. Older form: status unchanged when the file stays and its directory
// exists.
void unlock_file(const char* path, int& status);

// 1 when the lock still counts as the one stamped: stamp not 0, the file
// exists and its time is less than 6 seconds after the stamp.
int lock_check(const char* path, std::int64_t stamp);

// Waits until the file is gone; after the timeout (negative: 10 s) removes
// it. Status 0 absent or gone, 1 removed after the timeout, 2 not removable,
// 3 aborted.
void wait_unlock(const char* path, int& status, int timeout_seconds);

void lock_set_callback(lock_progress fn, void* user);
void wait_set_callback(lock_progress fn, void* user);
void lock_set_verbose(int flag);

// ---- used by the record stores

// A waiter that takes over a stale lock removes only the very file it judged
// stale, holding it meanwhile (plat::hold_file), so that exactly one of the
// processes waiting on a dead lock takes it over; a holder touches and
// releases its lock under the same hold, so that neither can undo the other.

// 1 when a held lock is still ours: lock_check passes and the file holds our
// process id (older form: it is still empty, as our locks are).
int lock_still_ours(const char* path, std::int64_t stamp);
// Refreshes the modification time of a lock that is still ours (as
// lock_still_ours, checked under the hold) so that waiting processes do not
// take a long-lived holder for stale; the stamp follows. 1 done, 0 the lock
// is not ours any more.
int lock_touch(const char* path, std::int64_t& stamp);
// Releases a lock only when it is still ours (checked under the hold);
// status as unlock_file, 2 when it is no longer ours.
void unlock_held(const char* path, std::int64_t stamp, int& status);

// For other lock files of the services (the work-zone counter's): removes a
// lock judged stale, the very file judged and nothing else. 1 removed, 0 it
// changed meanwhile or another process is taking it over (wait again), -1
// it can never be removed (not a file, or no right to).
int lock_take_over(const char* path, const plat::FileId& judged);
// Seconds without change before a lock is stale.
int lock_stale_seconds();

// Timing, for tests: seconds without change before a lock is stale (10) and
// the window of lock_check (6). Values below 1 restore the defaults. Child
// processes forked afterwards inherit the setting.
void lock_set_timing(int stale_seconds, int check_seconds);

} // namespace svc
