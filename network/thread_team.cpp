// The team's threads and their waits (network/thread_team.h).
#include "network/thread_team.h"

#include "arrays/checked_array.h"

namespace {

// A wait first spins a few microseconds, about the gap between two calls
// of a training step, so that a busy team does not pay for waking its
// threads; then it yields the core a while, so that a thread of the team
// that shares the core (more threads than cores) or another program runs;
// then it blocks.
constexpr int kSpins = 4096;
constexpr int kYields = 64;

inline void pause_a_little() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Waits until done() holds or the spins and yields run out; whether it holds.
template <class Done>
bool wait_briefly(Done&& done) {
  for (int s = 0; s < kSpins; ++s) {
    if (done()) return true;
    pause_a_little();
  }
  for (int s = 0; s < kYields; ++s) {
    if (done()) return true;
    std::this_thread::yield();
  }
  return done();
}

thread_local CThreadTeam* this_threads_team = nullptr;

}  // namespace

CThreadTeam* CThreadTeam::OfThisThread() { return this_threads_team; }

CThreadTeamScope::CThreadTeamScope(CThreadTeam* team) : before_(this_threads_team) {
  this_threads_team = team;
}

CThreadTeamScope::~CThreadTeamScope() { this_threads_team = before_; }

CThreadTeam::CThreadTeam(int threads)
    : size_(threads), parts_(threads == 1 ? 1 : threads * kPartsPerThread), claims_(parts_) {
  RTRL_CHECK(threads >= 1 && threads <= kMaxThreads);
  threads_.reserve(threads - 1);
  for (int t = 1; t < threads; ++t) threads_.emplace_back([this, t] { Serve(t); });
}

CThreadTeam::~CThreadTeam() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending_.store(true, std::memory_order_relaxed);
    call_number_.fetch_add(1, std::memory_order_release);
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void CThreadTeam::RunParts(void (*call)(void*, int, int), void* context) {
  if (size_ == 1) return call(context, 0, 1);
  unsigned number;
  {
    std::lock_guard<std::mutex> hold(lock_);
    call_ = call;
    context_ = context;
    done_.store(0, std::memory_order_relaxed);
    number = call_number_.load(std::memory_order_relaxed) + 1;
    call_number_.store(number, std::memory_order_release);
  }
  started_.notify_all();
  TakeParts(number, 0);
  auto all_done = [this] { return done_.load(std::memory_order_acquire) == parts_; };
  if (wait_briefly(all_done)) return;
  std::unique_lock<std::mutex> hold(lock_);
  finished_.wait(hold, all_done);
}

bool CThreadTeam::TakePart(unsigned number, int p) {
  std::atomic<unsigned>& claim = claims_[p].call;
  unsigned before = number - 1;
  // A look first: a part already taken costs a shared read, not a write.
  if (claim.load(std::memory_order_relaxed) != before) return false;
  if (!claim.compare_exchange_strong(before, number, std::memory_order_acq_rel,
                                     std::memory_order_relaxed)) {
    return false;
  }
  // The call and its context were set before its number was published, and
  // the caller sets them again only when every part of this call is done.
  call_(context_, p, parts_);
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts_) {
    std::lock_guard<std::mutex> hold(lock_);
    finished_.notify_one();
  }
  return true;
}

void CThreadTeam::TakeParts(unsigned number, int thread) {
  const int own = thread * kPartsPerThread;
  for (int p = own; p < own + kPartsPerThread; ++p) TakePart(number, p);
  // Then the others' that are left, from the next thread's on.
  for (int k = kPartsPerThread; k < parts_; ++k) {
    if (done_.load(std::memory_order_relaxed) == parts_) return;
    TakePart(number, (own + k) % parts_);
  }
}

void CThreadTeam::Serve(int thread) {
  unsigned seen = 0;
  for (;;) {
    unsigned now = seen;
    wait_briefly([&] { return (now = call_number_.load(std::memory_order_acquire)) != seen; });
    if (now == seen) {
      std::unique_lock<std::mutex> hold(lock_);
      started_.wait(hold, [&] { return call_number_.load(std::memory_order_acquire) != seen; });
      now = call_number_.load(std::memory_order_acquire);
    }
    seen = now;
    if (ending_.load(std::memory_order_relaxed)) return;
    TakeParts(seen, thread);
  }
}
