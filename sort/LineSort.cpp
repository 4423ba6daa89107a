// The sort of TextLines: an MSD radix sort of views with cached key bytes (LineKey.h), on a pool of threads.
#include "sort/LineSort.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "planner/MemoryShares.h"
#include "planner/ThreadPlan.h"
#include "run/RunError.h"
#include "sort/LineKey.h"
#include "system/Machine.h"
#include "system/MemoryBudget.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/Threads.h"
#include "textfile/Compare.h"

namespace {

constexpr std::size_t SmallBucket = 32;                  // sorted by insertion at or below
constexpr std::size_t TempViews = std::size_t(1) << 16;  // partitioned through a worker's own copy at or below
constexpr std::size_t ShareMin = std::size_t(1) << 13;   // handed to an idle thread at or above
constexpr std::size_t SharedCapacity = 256 + 4096;
// A bucket's largest part is sorted last, so every other part is at most half its bucket: at most 64 nested
// partitions have parts waiting, each with at most 256.
constexpr std::size_t StackCapacity = 256 * 66;

bool Less(const TextLines& tree, const LineView& a, const LineView& b, std::size_t depth) {
  return KeyLess(a.key, LineOf(tree, a), b.key, LineOf(tree, b), depth);
}

void InsertionSort(const TextLines& tree, LineView* views, std::size_t count, std::size_t depth) {
  for (std::size_t i = 1; i < count; ++i) {
    const LineView moving = views[i];
    std::size_t j = i;
    for (; j > 0 && Less(tree, moving, views[j - 1], depth); --j) views[j] = views[j - 1];
    views[j] = moving;
  }
}

// Where the bytes that all lines of a bucket share end; the bucket's keys are all equal and say "look deeper".
std::size_t SharedEnd(const TextLines& tree, const LineView* views, std::size_t count, std::size_t depth) {
  const Line first = LineIn(tree, views[0]);
  std::size_t shared = first.length - depth;
  for (std::size_t i = 1; i < count && shared > 7; ++i) {
    const Line line = LineIn(tree, views[i]);
    const std::size_t rest = line.length - depth;
    shared = SharedLength(first.text + depth, line.text + depth, rest < shared ? rest : shared);
  }
  return depth + shared;
}

void LoadKeys(const TextLines& tree, LineView* views, std::size_t count, std::size_t depth) {
  constexpr std::size_t Ahead = 8;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + Ahead < count) Prefetch(tree.text.data + (views[i + Ahead].where >> LengthBits) + depth);
    views[i].key = KeyAt(LineIn(tree, views[i]), depth);
  }
}

// 24 bytes, as many as a worker's stack holds for the deepest partition.
struct SortTask {
  LineView* views;
  std::size_t count;
  std::size_t depth : 56;
  std::size_t group : 8;  // the group of first-level buckets it lies in
};
static_assert(sizeof(SortTask) == 3 * sizeof(void*) || sizeof(void*) != 8);

}  // namespace

// The work that the sort's threads share: a stack of tasks, taken from its top, and the groups of first-level buckets
// that the tasks lie in, each done once every task of it is, so that the sorted lines of the first groups can be
// written while the later ones are sorted.
struct SharedWork {
  explicit SharedWork(const TextLines& lines) : tree(lines) {}
  const TextLines& tree;
  std::mutex lock;
  std::condition_variable wake;
  std::unique_ptr<SortTask[]> tasks{new SortTask[SharedCapacity]};
  std::size_t size = 0;
  unsigned working = 0;
  std::atomic<unsigned> waiting{0};
  bool finished = false;
  unsigned groups = 0;
  std::size_t pending[256] = {};   // each group's tasks queued or in work
  std::size_t groupEnd[256] = {};  // where each group's views end
  unsigned doneGroups = 0;         // the groups from the first that are done
  std::size_t sortedViews = 0;     // the views from the first that are in their final order
  std::condition_variable sorted;  // notified as sortedViews grows, and at the end
};

namespace {

struct FreeMemory {
  void operator()(void* memory) const { std::free(memory); }
};

// Everything a thread needs is taken before it starts: a worker never allocates, so it never meets the
// out-of-memory stop on a thread of its own. Taken with malloc, which fails quietly: a thread that finds no
// memory is a thread fewer, not the end of the run.
struct Worker {
  SharedWork* shared = nullptr;
  std::unique_ptr<LineView[], FreeMemory> temp;
  std::size_t tempCapacity = 0;
  std::unique_ptr<SortTask[], FreeMemory> stack;
  std::size_t top = 0;
};

bool Equip(Worker& worker, std::size_t tempCapacity) {
  worker.temp.reset(static_cast<LineView*>(std::malloc(tempCapacity * sizeof(LineView))));
  worker.stack.reset(static_cast<SortTask*>(std::malloc(StackCapacity * sizeof(SortTask))));
  worker.tempCapacity = tempCapacity;
  return worker.temp != nullptr && worker.stack != nullptr;
}

bool Share(SharedWork& shared, const SortTask& task) {
  if (shared.waiting.load(std::memory_order_relaxed) == 0) return false;
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    if (shared.size == SharedCapacity) return false;
    shared.tasks[shared.size++] = task;
    ++shared.pending[task.group];
  }
  shared.wake.notify_one();
  return true;
}

// With the lock held: the groups from the first whose tasks are all done, and the views they end at.
void AdvanceSorted(SharedWork& shared) {
  const unsigned before = shared.doneGroups;
  while (shared.doneGroups < shared.groups && shared.pending[shared.doneGroups] == 0) ++shared.doneGroups;
  if (shared.doneGroups == before) return;
  shared.sortedViews = shared.groupEnd[shared.doneGroups - 1];
  shared.sorted.notify_all();
}

// Splits a bucket by the first byte in which its keys differ and queues the parts that need more work.
void Partition(Worker& worker, SharedWork& shared, SortTask task) {
  LineView* views = task.views;
  const std::size_t count = task.count;
  if (count <= SmallBucket) return InsertionSort(shared.tree, views, count, task.depth);
  const std::uint64_t first = views[0].key;
  std::uint64_t differ = 0;
  for (std::size_t i = 1; i < count; ++i) differ |= views[i].key ^ first;
  if (differ == 0) {
    if (!LooksDeeper(first)) return;  // all equal
    const std::size_t depth = SharedEnd(shared.tree, views, count, task.depth);
    LoadKeys(shared.tree, views, count, depth);
    worker.stack[worker.top++] = SortTask{views, count, depth, task.group};
    return;
  }
  const int shift = 56 - (std::countl_zero(differ) & ~7);
  std::size_t sizes[256] = {};
  if (count <= worker.tempCapacity) {
    LineView* temp = worker.temp.get();
    for (std::size_t i = 0; i < count; ++i) {
      temp[i] = views[i];
      ++sizes[(temp[i].key >> shift) & 0xFF];
    }
    std::size_t next[256];
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) next[b] = at, at += sizes[b];
    for (std::size_t i = 0; i < count; ++i) views[next[(temp[i].key >> shift) & 0xFF]++] = temp[i];
  } else {
    for (std::size_t i = 0; i < count; ++i) ++sizes[(views[i].key >> shift) & 0xFF];
    std::size_t next[256], end[256];
    std::size_t at = 0;
    for (int b = 0; b < 256; ++b) next[b] = at, at += sizes[b], end[b] = at;
    // In place, following each displaced view to its bucket: no copy of a large bucket is needed.
    for (int b = 0; b < 256; ++b) {
      while (next[b] < end[b]) {
        LineView moving = views[next[b]];
        int digit = int((moving.key >> shift) & 0xFF);
        while (digit != b) {
          std::swap(moving, views[next[digit]++]);
          digit = int((moving.key >> shift) & 0xFF);
        }
        views[next[b]++] = moving;
      }
    }
  }
  int largest = 0;
  for (int b = 1; b < 256; ++b) {
    if (sizes[b] > sizes[largest]) largest = b;
  }
  std::size_t starts[256];
  std::size_t at = 0;
  for (int b = 0; b < 256; ++b) starts[b] = at, at += sizes[b];
  // Parts of the last byte below 7 are equal lines; the others are queued, the largest first so that it is last.
  const bool lastByte = shift == 0;
  auto queue = [&](int b) {
    const SortTask part{views + starts[b], sizes[b], task.depth, task.group};
    if (part.count < 2 || (lastByte && b < 7)) return;
    if (part.count <= SmallBucket) return InsertionSort(shared.tree, part.views, part.count, part.depth);
    if (part.count >= ShareMin && Share(shared, part)) return;
    worker.stack[worker.top++] = part;
  };
  queue(largest);
  for (int b = 0; b < 256; ++b) {
    if (b != largest) queue(b);
  }
}

void Work(Worker& worker, SharedWork& shared, const SortTask& task) {
  worker.top = 0;
  worker.stack[worker.top++] = task;
  while (worker.top > 0) {
    if (SignalPending()) return;
    const SortTask next = worker.stack[--worker.top];
    Partition(worker, shared, next);
  }
}

void SortShared(SharedWork& shared, Worker& worker) {
  std::unique_lock<std::mutex> guard(shared.lock);
  for (;;) {
    if (shared.finished) return;
    if (SignalPending() || (shared.size == 0 && shared.working == 0)) {
      shared.finished = true;
      shared.wake.notify_all();
      shared.sorted.notify_all();
      return;
    }
    if (shared.size == 0) {
      shared.waiting.fetch_add(1, std::memory_order_relaxed);
      shared.wake.wait(guard);
      shared.waiting.fetch_sub(1, std::memory_order_relaxed);
      continue;
    }
    const SortTask task = shared.tasks[--shared.size];
    ++shared.working;
    guard.unlock();
    Work(worker, shared, task);
    guard.lock();
    --shared.working;
    if (--shared.pending[task.group] == 0) AdvanceSorted(shared);
  }
}

unsigned SortThreadsFor(std::size_t count) { return count < SortThreadLines ? 1 : AvailableThreads(); }

}  // namespace

struct GroupSort {
  explicit GroupSort(const TextLines& lines) : shared(lines) {}
  SharedWork shared;
  Worker workers[MostThreads];
  unsigned threads = 0;
};

void EndGroupSort::operator()(GroupSort* sort) const { delete sort; }

std::unique_ptr<GroupSort, EndGroupSort> PrepareGroupSort(const TextLines& tree, unsigned threads, unsigned groups) {
  std::unique_ptr<GroupSort, EndGroupSort> sort(new GroupSort(tree));
  SharedWork& shared = sort->shared;
  const std::size_t count = tree.count;
  const std::size_t* starts = tree.starts;
  // Groups of whole first-level buckets, each about count / groups lines (a larger bucket is a group alone).
  const std::size_t each = count / (groups == 0 ? 1 : groups) + 1;
  shared.groups = 1;
  std::size_t groupStart = 0;
  for (int b = 0; b < 256; ++b) {
    const std::size_t size = starts[b + 1] - starts[b];
    if (starts[b] - groupStart >= each) {
      shared.groupEnd[shared.groups - 1] = groupStart = starts[b];
      ++shared.groups;
    }
    if (size > 1) {
      shared.tasks[shared.size++] = SortTask{tree.views.get() + starts[b], size, tree.common, shared.groups - 1u};
      ++shared.pending[shared.groups - 1];
    }
  }
  shared.groupEnd[shared.groups - 1] = count;
  // Taken from the top: the first group first, and in each group the largest buckets first, so that no thread starts
  // a large one when the others are nearly done.
  std::sort(shared.tasks.get(), shared.tasks.get() + shared.size, [](const SortTask& a, const SortTask& b) {
    return a.group != b.group ? a.group > b.group : a.count < b.count;
  });
  AdvanceSorted(shared);
  // The threads' copies take their share of the memory budget at the most: under a small budget a bucket is
  // partitioned in place sooner.
  const std::size_t byBudget = std::max(
      std::size_t(ShareOf(MemoryBudget(), SortWorkShare) / threads / sizeof(LineView)), std::size_t(SmallBucket));
  const std::size_t tempCapacity = std::min({count, TempViews, byBudget});
  for (unsigned t = 0; t < threads && t < MostThreads; ++t) {
    sort->workers[t].shared = &shared;
    if (!Equip(sort->workers[t], tempCapacity)) break;
    sort->threads = t + 1;
  }
  return sort;
}

unsigned SortThreads(const GroupSort& sort) { return sort.threads; }

void SortGroups(GroupSort& sort, unsigned worker) {
  if (worker < sort.threads) SortShared(sort.shared, sort.workers[worker]);
}

bool WaitSorted(GroupSort& sort, std::size_t views) {
  SharedWork& shared = sort.shared;
  std::unique_lock<std::mutex> guard(shared.lock);
  shared.sorted.wait(guard, [&] { return shared.sortedViews >= views || shared.finished; });
  return shared.sortedViews >= views;
}

bool SortedWhole(GroupSort& sort) {
  SharedWork& shared = sort.shared;
  std::lock_guard<std::mutex> guard(shared.lock);
  return shared.sortedViews == shared.tree.count && !SignalPending();
}

void SortLines(TextLines& tree) {
  if (tree.sorted) return;
  // The first level is placed by the indexing, on several threads, straight from the text into the views.
  PlaceLines(tree);
  if (!tree.placed) return;
  if (tree.count == 0 || tree.inOrder) {
    tree.sorted = true;
    return;
  }
  const auto sort = PrepareGroupSort(tree, SortThreadsFor(tree.count), 1);
  // This thread works too, and must have what it needs: without it the run is out of memory.
  if (SortThreads(*sort) == 0) OutOfMemory();
  struct Part {
    GroupSort* sort;
    unsigned worker;
  } parts[MostThreads];
  WorkerThread started[MostThreads];
  const auto sortPart = [](void* part) {
    const Part& p = *static_cast<Part*>(part);
    SortGroups(*p.sort, p.worker);
  };
  for (unsigned t = 1; t < SortThreads(*sort); ++t) {
    parts[t] = Part{sort.get(), t};
    // The system has no thread to spare (limits): the threads that did start do the work.
    if (!StartWorker(started[t], sortPart, &parts[t])) break;
  }
  SortGroups(*sort, 0);
  for (WorkerThread& thread : started) JoinWorker(thread);
  // A signal stopped the threads part of the way: the views are not in order, and the caller acts on the signal.
  tree.sorted = SortedWhole(*sort);
}
