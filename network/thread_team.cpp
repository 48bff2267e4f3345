// The team's threads and their waits (network/thread_team.h).
#include "network/thread_team.h"

#include "arrays/checked_array.h"

namespace {

// A wait first spins a few microseconds, about the gap between two calls
// of a training step, so that a busy team does not pay for waking its
// threads; then it yields the core a while, so that a thread of the team
// that shares the core (more threads than cores) or another program runs;
// then it blocks.
constexpr int kSpins = 256;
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

CThreadTeam::CThreadTeam(int threads) : size_(threads) {
  RTRL_CHECK(threads >= 1 && threads <= kMaxThreads);
  threads_.reserve(threads - 1);
  for (int part = 1; part < threads; ++part) threads_.emplace_back([this, part] { Serve(part); });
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
  running_.store(size_ - 1, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> hold(lock_);
    call_ = call;
    context_ = context;
    call_number_.fetch_add(1, std::memory_order_release);
  }
  started_.notify_all();
  call(context, 0, size_);
  if (wait_briefly([this] { return running_.load(std::memory_order_acquire) == 0; })) return;
  std::unique_lock<std::mutex> hold(lock_);
  finished_.wait(hold, [this] { return running_.load(std::memory_order_acquire) == 0; });
}

void CThreadTeam::Serve(int part) {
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
    // The call and its context were set before the number moved on, and the
    // caller sets them again only when every part of this call is done.
    if (ending_.load(std::memory_order_relaxed)) return;
    call_(context_, part, size_);
    if (running_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard<std::mutex> hold(lock_);
      finished_.notify_one();
    }
  }
}
