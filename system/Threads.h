// Worker threads: small stacks, every signal blocked but a mapped file's fault (SIGBUS), and no allocation, so that a
// thread that cannot be had is a thread fewer, never the end of the run.
#pragma once

#include <pthread.h>

#include <cstdint>

// The most threads that one piece of work takes, the calling one among them: past this, more threads gain little on
// one machine's memory, and a fixed number lets each worker's state live in an array taken before they start.
inline constexpr unsigned MostThreads = 16;

// The threads that work may take: the processors the process may use (taskset and cgroups count), at most
// MostThreads.
unsigned AvailableThreads();
// The threads for work units of work when each thread should have at least each of them: at least 1, at most
// AvailableThreads().
unsigned ThreadsFor(std::uint64_t work, std::uint64_t each);

// Lives until the thread is joined: the thread reads what to run from it.
struct WorkerThread {
  pthread_t id{};
  bool started = false;
  void (*run)(void*) = nullptr;
  void* argument = nullptr;
};

// Starts run(argument) on a new thread; false when the system has no thread to give (a limit, no memory).
bool StartWorker(WorkerThread& thread, void (*run)(void*), void* argument);
// Waits for a thread that started; nothing for one that did not.
void JoinWorker(WorkerThread& thread);

// Runs work(i) for i in [0, count): on count - 1 new threads and this one; the parts whose thread could not be
// had run here, one after another.
template <class Work>
void RunOnWorkers(unsigned count, Work& work) {
  struct Part {
    Work* work;
    unsigned index;
  };
  Part parts[MostThreads];
  WorkerThread threads[MostThreads];
  if (count > MostThreads) count = MostThreads;
  const auto run = [](void* part) {
    const Part& p = *static_cast<Part*>(part);
    (*p.work)(p.index);
  };
  unsigned started = 1;
  for (; started < count; ++started) {
    parts[started] = Part{&work, started};
    if (!StartWorker(threads[started], run, &parts[started])) break;
  }
  for (unsigned i = started; i < count; ++i) work(i);
  work(0u);
  for (unsigned i = 1; i < started; ++i) JoinWorker(threads[i]);
}
