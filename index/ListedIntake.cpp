// Taking an index's keys into update's set on worker threads while the directory scan goes on.
#include <algorithm>
#include <vector>

#include "index/ListedNames.h"
#include "runtime/LineEnds.h"
#include "system/Machine.h"
#include "system/System.h"
#include "system/Threads.h"

namespace {

// A thread a processor: the scan's readers soon fill their window and wait for the set, which is then the run's
// pace; once the table's pages are ready, the insertions wait for memory, not for each other (an update of a
// million names: medians 96 ms on 15 threads where 8 took 103, 5 took 117); a part of a quarter of a megabyte
// (some 15,000 lines) is worth a thread of its own.
constexpr std::size_t LeastPartBytes = std::size_t(256) << 10;
// Keys hashed and their slots fetched this many at a time before any is inserted.
constexpr unsigned Batch = 16;

// Each thread's own, apart from the others' (it writes inserted and lengths once a key).
struct alignas(ApartBytes) IntakePart {
  ListedIntake* intake = nullptr;
  std::size_t from = 0, to = 0;
  std::size_t inserted = 0;
  std::vector<std::size_t> lengths;  // made before the thread starts, which never allocates
  WorkerThread thread;
};

}  // namespace

struct ListedIntake {
  ListedNames* listed = nullptr;
  const TextBuffer* text = nullptr;
  std::vector<IntakePart> parts;
  // Every thread has been made (threads of them): until then none prepares its share of the table, which holds
  // the address space while it does, and the making of the next thread would wait for it.
  std::atomic<bool> made{false};
  unsigned threads = 0;
  // The threads whose shares are ready: none inserts before every share is, for an insertion into a page not yet
  // ready takes its first touch there, against the other inserting threads and the one preparing it.
  std::atomic<unsigned> prepared{0};
};

namespace {

// A part's keys into the set, on a thread of the intake's own or (onThread false) on the command's, once the
// threads are done.
void TakeIn(IntakePart& part, bool onThread) {
  ListedIntake& intake = *part.intake;
  NameTree& tree = intake.listed->keys;
  if (onThread) intake.made.wait(false, std::memory_order_acquire);
  PrepareShare(tree, unsigned(&part - intake.parts.data()), unsigned(intake.parts.size()));
  if (onThread) {
    const unsigned ready = intake.prepared.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (ready == intake.threads) intake.prepared.notify_all();
    for (unsigned seen = ready; seen < intake.threads; seen = intake.prepared.load(std::memory_order_acquire)) {
      intake.prepared.wait(seen, std::memory_order_acquire);
    }
  }
  const TextBuffer& text = *intake.text;
  struct Waiting {
    std::string_view key;
    std::uint64_t hash;
    std::uint16_t kinds;
  } waiting[Batch];
  unsigned count = 0;
  const auto settle = [&] {
    for (unsigned i = 0; i < count; ++i) {
      part.inserted += InsertShared(tree, waiting[i].key, waiting[i].hash, waiting[i].kinds) ? 1 : 0;
    }
    count = 0;
  };
  ForEachLine(text, part.from, part.to, [&](std::size_t start, std::size_t length, std::size_t) {
    ForEachKey({text.data + start, length}, part.lengths, [&](std::string_view key, std::uint16_t kinds) {
      const std::uint64_t hash = HashOf(key);
      PrefetchHash(tree, hash);
      waiting[count++] = {key, hash, kinds};
      if (count == Batch) settle();
    });
  });
  settle();
  intake.listed->partsLeft->fetch_sub(1, std::memory_order_release);
}

}  // namespace

void PrepareIntake(ListedNames& listed, const TextBuffer& text, std::size_t keys) {
  Reserve(listed.keys, keys + keys / 8);
  const unsigned threads = AvailableThreads();
  const std::size_t count = std::clamp<std::size_t>(text.size / LeastPartBytes, 1, threads);
  std::unique_ptr<ListedIntake, AwaitListedIntake> intake(new ListedIntake);
  intake->listed = &listed;
  intake->text = &text;
  intake->parts.resize(count);
  listed.partsLeft = std::make_unique<std::atomic<std::uint32_t>>(std::uint32_t(count));
  // A line belongs to the part in which it begins.
  for (std::size_t i = 0; i < count; ++i) {
    IntakePart& part = intake->parts[i];
    part.intake = intake.get();
    part.from = text.size / count * i;
    part.to = i + 1 == count ? text.size : text.size / count * (i + 1);
    part.lengths.reserve(LongestName + 1);
  }
  listed.intake = std::move(intake);
}

void StartIntake(ListedNames& listed) {
  ListedIntake& intake = *listed.intake;
  unsigned started = 0;
  for (IntakePart& part : intake.parts) {
    if (!StartWorker(
            part.thread, [](void* p) { TakeIn(*static_cast<IntakePart*>(p), true); }, &part))
      break;
    ++started;
  }
  intake.threads = started;
  intake.made.store(true, std::memory_order_release);
  intake.made.notify_all();
}

void ListTextMeanwhile(ListedNames& listed, const TextBuffer& text, std::size_t keys) {
  PrepareIntake(listed, text, keys);
  StartIntake(listed);
}

void AwaitListedIntake::operator()(ListedIntake* intake) const {
  // The parts whose thread could not be had, or that were never started, are taken in here.
  intake->made.store(true, std::memory_order_release);
  intake->made.notify_all();
  for (IntakePart& part : intake->parts) {
    if (part.thread.started) {
      JoinWorker(part.thread);
    } else {
      TakeIn(part, false);
    }
  }
  for (const IntakePart& part : intake->parts) intake->listed->keys.count += part.inserted;
  delete intake;
}
