// A team of threads that share the parts of one kernel call: the threads
// are made once, with the team, and each call of Run hands every thread its
// part of the same work and returns when all parts are done. Part 0 runs on
// the calling thread; the others each on a thread of their own, which
// between calls spins a few microseconds, then yields its core a while, then
// blocks, so that a team larger than the cores that it gets, or one under a
// sanitizer, is only slower.
//
// A thread takes a team for its calls with a CThreadTeamScope: the
// sensitivity update and the adjustment (C_RNN::ComputeHistoryTensor,
// C_RNN::AdjustWeights) share their work with the team of the thread that
// calls them, and run alone on a thread without one. The team is no part
// of the network, whose copies and sizes stay as they are.
//
// The parts of a call never share an element that one of them writes: what
// part p of n does is fixed by p and n alone, so the bits of the result do
// not depend on the team's size or on which thread finishes first
// (network/kernel_builds.h says how the kernels split their rows).
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class CThreadTeam {
 public:
  // The largest team: rtrl-train's --threads takes 1 to kMaxThreads.
  static constexpr int kMaxThreads = 256;

  // threads, 1 to kMaxThreads: the calling thread and threads - 1 more.
  explicit CThreadTeam(int threads);
  ~CThreadTeam();
  CThreadTeam(const CThreadTeam&) = delete;
  CThreadTeam& operator=(const CThreadTeam&) = delete;

  int Size() const { return size_; }

  // The calling thread's team, or nullptr (CThreadTeamScope).
  static CThreadTeam* OfThisThread();

  // Calls work(part, Size()) for every part 0 ... Size()-1, part 0 on this
  // thread, and returns when every call has returned. No allocation.
  template <class Work>
  void Run(Work&& work) {
    RunParts(
        [](void* context, int part, int parts) { (*static_cast<Work*>(context))(part, parts); },
        &work);
  }

 private:
  void RunParts(void (*call)(void*, int, int), void* context);
  void Serve(int part);

  int size_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable started_;   // a new call, or the end
  std::condition_variable finished_;  // the last part of a call done
  // Bumped by each call; the threads run their part once per new value.
  std::atomic<unsigned> call_number_{0};
  std::atomic<int> running_{0};  // the threads' parts of this call not done
  std::atomic<bool> ending_{false};
  void (*call_)(void*, int, int) = nullptr;
  void* context_ = nullptr;
};

// Makes a team the calling thread's for the scope's life, and the one that
// it had before again at its end.
class CThreadTeamScope {
 public:
  explicit CThreadTeamScope(CThreadTeam* team);
  ~CThreadTeamScope();
  CThreadTeamScope(const CThreadTeamScope&) = delete;
  CThreadTeamScope& operator=(const CThreadTeamScope&) = delete;

 private:
  CThreadTeam* before_;
};
