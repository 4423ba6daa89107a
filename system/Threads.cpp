// Worker threads made with pthreads directly: a small stack of their own, the signal mask set before they start.
#include "system/Threads.h"

#include <csignal>

#include "system/System.h"

namespace {

// The workers keep their state in buffers taken before they start; their frames are small.
constexpr std::size_t StackBytes = std::size_t(256) << 10;

extern "C" void* StartOfWorker(void* thread) {
  const WorkerThread& worker = *static_cast<WorkerThread*>(thread);
  worker.run(worker.argument);
  return nullptr;
}

}  // namespace

bool StartWorker(WorkerThread& thread, void (*run)(void*), void* argument) {
  thread.started = false;
  thread.run = run;
  thread.argument = argument;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, StackBytes);
  // Signals reach the main thread alone, which acts on them: a thread inherits the mask of the one that makes it. All
  // but SIGBUS, which the system sends to the thread that read a mapped page past its file's end: blocked, it would
  // kill the process, and its handler (MappedText.cpp) must run on that thread.
  sigset_t all, saved;
  sigfillset(&all);
  sigdelset(&all, SIGBUS);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  const int made = pthread_create(&thread.id, &attributes, StartOfWorker, &thread);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pthread_attr_destroy(&attributes);
  thread.started = made == 0;
  return thread.started;
}

void JoinWorker(WorkerThread& thread) {
  if (thread.started) pthread_join(thread.id, nullptr);
  thread.started = false;
}

unsigned AvailableThreads() {
  const unsigned available = System::AvailableProcessors();
  return available < MostThreads ? available : MostThreads;
}

unsigned ThreadsFor(std::uint64_t work, std::uint64_t each) {
  const std::uint64_t wanted = each == 0 ? 1 : work / each;
  const unsigned available = AvailableThreads();
  return wanted < 1 ? 1 : wanted < available ? unsigned(wanted) : available;
}
