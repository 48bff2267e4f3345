// A team of threads that share the parts of one kernel call: the threads
// are made once, with the team, and each call of Run cuts the same work into
// a fixed number of parts, four for each thread, and returns when all parts
// are done. Thread t (the calling thread is 0) takes its own four parts,
// 4t to 4t+3, first, so that from call to call the same thread works on
// the same rows, which stay in its core's cache; then it takes whatever
// part is left, one at a time, so that a thread that the system holds up (a
// busy machine, more threads than cores) delays at most the part it has
// taken. Between calls each thread spins a few microseconds, then yields its
// core a while, then blocks, so that a team larger than the cores that it
// gets, or one under a sanitizer, is only slower.
//
// A thread takes a team for its calls with a CThreadTeamScope: the
// sensitivity update and the adjustment (C_RNN::ComputeHistoryTensor,
// C_RNN::AdjustWeights) share their work with the team of the thread that
// calls them, and run alone on a thread without one. The team is no part
// of the network, whose copies and sizes stay as they are.
//
// The parts of a call never share an element that one of them writes: what
// part p of n does is fixed by p and n alone, so the bits of the result do
// not depend on the team's size or on which thread takes which part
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
  // The parts of each call: 1 for a team of one, else four a thread.
  int Parts() const { return parts_; }

  // The calling thread's team, or nullptr (CThreadTeamScope).
  static CThreadTeam* OfThisThread();

  // Calls work(part, Parts()) once for every part 0 ... Parts()-1, each on
  // this thread or one of the team's, and returns when every call has
  // returned. No allocation.
  template <class Work>
  void Run(Work&& work) {
    RunParts(
        [](void* context, int part, int parts) { (*static_cast<Work*>(context))(part, parts); },
        &work);
  }

 private:
  static constexpr int kPartsPerThread = 4;

  void RunParts(void (*call)(void*, int, int), void* context);
  void Serve(int thread);
  // Takes and runs parts of call number, thread's own first, until none is
  // left.
  void TakeParts(unsigned number, int thread);
  // Takes part p for call number and runs it; false when another thread has
  // taken it (or the call is over).
  bool TakePart(unsigned number, int p);

  int size_;
  int parts_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable started_;   // a new call, or the end
  std::condition_variable finished_;  // the last part of a call done
  // Bumped by each call; the threads run their part once per new value.
  std::atomic<unsigned> call_number_{0};
  // Part p's claim: the number of the last call that took it. A thread
  // takes part p of call n by moving its claim from n - 1 to n, which fails
  // once another thread has, or for a call that is over. One cache line
  // each, so that the threads taking their own parts do not contend.
  struct alignas(64) CClaim {
    std::atomic<unsigned> call{0};
  };
  std::vector<CClaim> claims_;
  std::atomic<int> done_{0};  // the parts of this call done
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
