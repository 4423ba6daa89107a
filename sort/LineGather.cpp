// The gathering threads of WriteInOrder: a ring of buffers that threads fill ahead of the writing, chunk by chunk,
// with the lines in order and in their final form.
#include "sort/LineGather.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/LineEnds.h"
#include "sort/LineTree.h"
#include "system/Machine.h"
#include "system/MemoryBudget.h"
#include "system/MemoryShares.h"
#include "system/Signals.h"
#include "system/System.h"
#include "system/Threads.h"

namespace {

constexpr std::size_t SlotBytes = std::size_t(1) << 20;
// Below this the text stays in the caches: the lines are fetched fast enough from where they are.
constexpr std::size_t GatherMinBytes = std::size_t(8) << 20;
// The visiting thread is busy writing: the others gather.
constexpr unsigned MaxWorkers = MostThreads - 1;
// The writing takes a buffer at a time: a dozen keep the threads ahead of it at 12 MB.
constexpr unsigned MaxSlots = 12;
constexpr std::size_t Ahead = 16;

}  // namespace

struct GatherSlot {
  unsigned char* data = nullptr;
  std::size_t staged = 0;  // lines
  std::size_t bytes = 0;
  std::atomic<unsigned> ready{0};  // the chunk it holds, plus one
};

struct GatherState {
  const LineTree* tree = nullptr;
  const LineView* views = nullptr;
  std::size_t count = 0;
  std::size_t chunkLines = 0;
  unsigned chunks = 0;
  unsigned slotCount = 0;
  GatherSlot slots[MaxSlots];
  std::atomic<unsigned> next{0};      // the next chunk that a thread takes
  std::atomic<unsigned> consumed{0};  // chunks visited: their buffers are free again
  std::atomic<unsigned> events{0};    // bumped at every chunk staged and at a stop: what the visit waits on
  std::atomic<bool> stop{false};
  unsigned visiting = 0;
  unsigned started = 0;
  WorkerThread threads[MaxWorkers];
};

namespace {

// Copies the chunk's lines into its buffer, in order and each with its CR LF, until one does not fit: the loads
// of the lines are the misses that the writing no longer has. Sets the lines and the bytes staged.
void Stage(const GatherState& state, unsigned chunk, GatherSlot& slot) {
  const std::size_t first = std::size_t(chunk) * state.chunkLines;
  const std::size_t end = first + state.chunkLines < state.count ? first + state.chunkLines : state.count;
  const LineView* views = state.views + first;
  const std::size_t n = end - first;
  unsigned char* out = slot.data;
  std::size_t room = SlotBytes;
  std::size_t i = 0;
  for (; i < n; ++i) {
    if (i + Ahead < n) Prefetch(state.tree->text.data + (views[i + Ahead].where >> LengthBits));
    const std::string_view text = LineOf(*state.tree, views[i]);
    if (text.size() + 2 > room) break;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    std::memcpy(out + text.size(), LineEnd.data(), LineEnd.size());
    out += text.size() + 2;
    room -= text.size() + 2;
  }
  slot.staged = i;
  slot.bytes = SlotBytes - room;
}

void Signal(GatherState& state) {
  state.events.fetch_add(1, std::memory_order_release);
  state.events.notify_one();
}

// Never allocates and never stops the program: it only reads the arena and writes its buffers.
void RunGatherer(GatherState& state) {
  for (;;) {
    const unsigned chunk = state.next.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= state.chunks) return;
    for (;;) {
      if (state.stop.load(std::memory_order_acquire)) return;
      const unsigned consumed = state.consumed.load(std::memory_order_acquire);
      if (chunk < consumed + state.slotCount) break;
      state.consumed.wait(consumed, std::memory_order_acquire);
    }
    if (SignalPending()) {
      state.stop.store(true, std::memory_order_release);
      Signal(state);
      return;
    }
    GatherSlot& slot = state.slots[chunk % state.slotCount];
    Stage(state, chunk, slot);
    slot.ready.store(chunk + 1, std::memory_order_release);
    Signal(state);
  }
}

unsigned WorkersFor() { return AvailableThreads() - 1; }

void Free(GatherState* state) {
  for (GatherSlot& slot : state->slots) std::free(slot.data);
  state->~GatherState();
  std::free(state);
}

}  // namespace

void EndGather::operator()(GatherState* state) const {
  state->stop.store(true, std::memory_order_release);
  // A changed value wakes the threads that wait for a free buffer; they see the stop.
  state->consumed.fetch_add(1, std::memory_order_release);
  state->consumed.notify_all();
  for (unsigned t = 0; t < state->started; ++t) JoinWorker(state->threads[t]);
  Free(state);
}

bool StartGather(LineGather& gather, const LineTree& tree) {
  gather.state.reset();
  const std::size_t bytes = tree.text.size;
  if (bytes < GatherMinBytes || tree.count == 0) return false;
  const unsigned workers = WorkersFor();
  if (workers == 0) return false;
  // The buffers cost at most a quarter of the text, a small part of what the lines and their views take.
  std::size_t slots = 2 * std::size_t(workers);
  if (slots > MaxSlots) slots = MaxSlots;
  if (slots > bytes / 4 / SlotBytes) slots = bytes / 4 / SlotBytes;
  // And no more than their share of the memory budget (system/MemoryShares.h).
  const std::uint64_t staging = ShareOf(MemoryBudget(), StagingShare);
  if (slots > staging / SlotBytes) slots = std::size_t(staging / SlotBytes);
  // A chunk of about nine tenths of a buffer, at the lines' mean size.
  const std::size_t mean = bytes / tree.count + 1;
  std::size_t chunkLines = SlotBytes / 10 * 9 / mean;
  if (chunkLines == 0) chunkLines = 1;
  const std::size_t chunks = (tree.count + chunkLines - 1) / chunkLines;
  if (slots < 2 || chunks > std::size_t(1) << 30) return false;

  // Taken with malloc, which fails quietly: without the memory the lines are taken from the arena.
  void* memory = std::malloc(sizeof(GatherState));
  if (memory == nullptr) return false;
  GatherState* state = new (memory) GatherState;
  state->tree = &tree;
  state->views = tree.views.get();
  state->count = tree.count;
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
  gather.state.reset(state);
  for (unsigned t = 0; t < workers; ++t) {
    if (!StartWorker(
            state->threads[t], [](void* gathering) { RunGatherer(*static_cast<GatherState*>(gathering)); }, state)) {
      break;
    }
    state->started = t + 1;
  }
  if (state->started == 0) {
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
  for (;;) {
    const unsigned seen = state.events.load(std::memory_order_acquire);
    if (slot.ready.load(std::memory_order_acquire) == at + 1) break;
    if (state.stop.load(std::memory_order_acquire) || SignalPending()) return false;
    state.events.wait(seen, std::memory_order_acquire);
  }
  chunk.data = slot.data;
  chunk.staged = slot.staged;
  chunk.bytes = slot.bytes;
  chunk.first = std::size_t(at) * state.chunkLines;
  chunk.end = chunk.first + state.chunkLines < state.count ? chunk.first + state.chunkLines : state.count;
  return true;
}

void ChunkDone(LineGather& gather) {
  GatherState& state = *gather.state;
  ++state.visiting;
  state.consumed.store(state.visiting, std::memory_order_release);
  state.consumed.notify_all();
}

void FinishGather(LineGather& gather) { gather.state.reset(); }
