// The gathering threads of WriteInOrder: a ring of buffers that threads fill ahead of the writing, chunk by chunk,
// with the lines in order and in their final form, while other threads may still sort the lines of later chunks.
#include "sort/LineGather.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "planner/MemoryShares.h"
#include "planner/ThreadPlan.h"
#include "sort/LineSort.h"
#include "sort/TextLines.h"
#include "system/Machine.h"
#include "system/MemoryBudget.h"
#include "system/Signals.h"
#include "system/Threads.h"
#include "textfile/LineEnds.h"

namespace {

constexpr std::size_t SlotBytes = StagingBufferBytes;
// The visiting thread is busy writing: the others sort and gather.
constexpr unsigned MaxWorkers = MostThreads - 1;
constexpr std::size_t MaxSlots = MostStagingBuffers;
constexpr std::size_t Ahead = 16;
// While the sort goes on, the groups it hands on in output order: the first is written after a thirty-second of the
// sort, and the writing then keeps pace with it.
constexpr unsigned SortGroupsWanted = 32;

}  // namespace

struct GatherSlot {
  unsigned char* data = nullptr;
  std::size_t staged = 0;  // lines
  std::size_t bytes = 0;
  unsigned ready = 0;  // the chunk it holds, plus one; under the state's lock
};

struct GatherState {
  TextLines* tree = nullptr;
  std::size_t chunkLines = 0;
  unsigned chunks = 0;
  unsigned slotCount = 0;
  GatherSlot slots[MaxSlots];
  std::atomic<unsigned> next{0};  // the next chunk that a thread takes
  // Every wait blocks: the writing waits for its next chunk (staged), a gatherer for a free buffer (freed) and, while
  // the sort goes on, for its chunk's lines to be sorted (WaitSorted).
  std::mutex lock;
  std::condition_variable staged;
  std::condition_variable freed;
  unsigned consumed = 0;  // chunks visited: their buffers are free again
  bool stop = false;
  unsigned visiting = 0;
  std::unique_ptr<GroupSort, EndGroupSort> sort;  // while the lines are still being sorted, on the first threads
  unsigned sorters = 0;
  unsigned started = 0;
  struct Part {
    GatherState* state;
    unsigned worker;
  } parts[MaxWorkers];
  WorkerThread threads[MaxWorkers];
};

namespace {

std::size_t ChunkEnd(const GatherState& state, unsigned chunk) {
  const std::size_t end = (std::size_t(chunk) + 1) * state.chunkLines;
  return end < state.tree->count ? end : state.tree->count;
}

// Copies the chunk's lines into its buffer, in order and each with its CR LF, until one does not fit: the loads
// of the lines are the misses that the writing no longer has. Sets the lines and the bytes staged.
void Stage(const GatherState& state, unsigned chunk, GatherSlot& slot) {
  const std::size_t first = std::size_t(chunk) * state.chunkLines;
  const std::size_t end = ChunkEnd(state, chunk);
  const LineView* views = state.tree->views.get() + first;
  const std::size_t n = end - first;
  unsigned char* out = slot.data;
  std::size_t room = SlotBytes;
  std::size_t i = 0;
  for (; i < n; ++i) {
    if (i + Ahead < n) Prefetch(state.tree->text.data + (views[i + Ahead].where >> LengthBits));
    const std::string_view text = LineOf(*state.tree, views[i]);
    const std::size_t size = text.size() + LineEnd.size();
    if (size > room) break;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    std::memcpy(out + text.size(), LineEnd.data(), LineEnd.size());
    out += size;
    room -= size;
  }
  slot.staged = i;
  slot.bytes = SlotBytes - room;
}

void Stop(GatherState& state) {
  {
    const std::lock_guard<std::mutex> guard(state.lock);
    state.stop = true;
  }
  state.staged.notify_all();
  state.freed.notify_all();
}

// Never allocates and never stops the program: it only reads the text and writes its buffers.
void RunGatherer(GatherState& state) {
  for (;;) {
    const unsigned chunk = state.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= state.chunks) return;
    {
      std::unique_lock<std::mutex> guard(state.lock);
      state.freed.wait(guard, [&] { return state.stop || chunk < state.consumed + state.slotCount; });
      if (state.stop) return;
    }
    // The sort stopped (a pending signal) before it reached the chunk's lines.
    if ((state.sort != nullptr && !WaitSorted(*state.sort, ChunkEnd(state, chunk))) || SignalPending()) {
      return Stop(state);
    }
    GatherSlot& slot = state.slots[chunk % state.slotCount];
    Stage(state, chunk, slot);
    {
      const std::lock_guard<std::mutex> guard(state.lock);
      slot.ready = chunk + 1;
    }
    state.staged.notify_all();
  }
}

void Free(GatherState* state) {
  for (GatherSlot& slot : state->slots) std::free(slot.data);
  state->~GatherState();
  std::free(state);
}

}  // namespace

void EndGather::operator()(GatherState* state) const {
  Stop(*state);
  for (unsigned t = 0; t < state->started; ++t) JoinWorker(state->threads[t]);
  if (state->sort != nullptr) state->tree->sorted = SortedWhole(*state->sort);
  Free(state);
}

bool StartGather(LineGather& gather, TextLines& tree) {
  gather.state.reset();
  const std::size_t bytes = tree.text.size;
  if (bytes < GatherLeastBytes || tree.count == 0) return false;
  const unsigned workers = AvailableThreads() - 1;
  // Sorting on threads of their own too: at least one beside a gatherer.
  const bool sorting = !tree.sorted;
  if (workers < (sorting ? 2u : 1u)) return false;
  const std::size_t slots = StagingBuffers(MemoryBudget(), bytes, workers);
  // A chunk of about nine tenths of a buffer, at the lines' mean size.
  const std::size_t mean = bytes / tree.count + 1;
  std::size_t chunkLines = SlotBytes / 10 * 9 / mean;
  if (chunkLines == 0) chunkLines = 1;
  const std::size_t chunks = (tree.count + chunkLines - 1) / chunkLines;
  if (slots < 2 || chunks > std::size_t(1) << 30) return false;

  // Taken with malloc, which fails quietly: without the memory the lines are taken from the text.
  void* memory = std::malloc(sizeof(GatherState));
  if (memory == nullptr) return false;
  GatherState* state = new (memory) GatherState;
  state->tree = &tree;
  state->chunkLines = chunkLines;
  state->chunks = unsigned(chunks);
  for (std::size_t s = 0; s < slots; ++s) {
    state->slots[s].data = static_cast<unsigned char*>(std::malloc(SlotBytes));
    if (state->slots[s].data == nullptr) break;
    state->slotCount = unsigned(s + 1);
  }
  if (state->slotCount < 2) {
    Free(state);
    return false;
  }
  if (sorting) {
    state->sort = PrepareGroupSort(tree, workers - GatherersBeside(workers), SortGroupsWanted);
    state->sorters = SortThreads(*state->sort);
    if (state->sorters == 0) {
      Free(state);
      return false;
    }
  }
  gather.state.reset(state);
  // A worker thread: the first ones sort until the sort has no more to hand out, then every one gathers.
  const auto work = [](void* part) {
    const GatherState::Part& p = *static_cast<GatherState::Part*>(part);
    if (p.worker < p.state->sorters) SortGroups(*p.state->sort, p.worker);
    RunGatherer(*p.state);
  };
  for (unsigned t = 0; t < workers; ++t) {
    state->parts[t] = GatherState::Part{state, t};
    if (!StartWorker(state->threads[t], work, &state->parts[t])) break;
    state->started = t + 1;
  }
  // Too few threads to sort and gather: the tree is sorted first, on this thread and those that started.
  if (state->started <= (sorting ? state->sorters : 0)) {
    gather.state.reset();
    return false;
  }
  return true;
}

bool NextChunk(LineGather& gather, GatheredChunk& chunk) {
  GatherState& state = *gather.state;
  const unsigned at = state.visiting;
  if (at >= state.chunks) return false;
  GatherSlot& slot = state.slots[at % state.slotCount];
  {
    std::unique_lock<std::mutex> guard(state.lock);
    state.staged.wait(guard, [&] { return slot.ready == at + 1 || state.stop; });
    if (slot.ready != at + 1) return false;
  }
  chunk.data = slot.data;
  chunk.staged = slot.staged;
  chunk.bytes = slot.bytes;
  chunk.first = std::size_t(at) * state.chunkLines;
  chunk.end = ChunkEnd(state, at);
  return true;
}

void ChunkDone(LineGather& gather) {
  GatherState& state = *gather.state;
  {
    const std::lock_guard<std::mutex> guard(state.lock);
    state.consumed = ++state.visiting;
  }
  state.freed.notify_all();
}

void FinishGather(LineGather& gather) { gather.state.reset(); }
