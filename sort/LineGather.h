// LineGather: threads copy the sorted lines of the chunks ahead into buffers in their final form, for a writing
// without misses and without a copy of its own, which begins while the sort of the later lines goes on.
#pragma once

#include <cstddef>
#include <memory>

struct TextLines;
struct GatherState;

struct EndGather {
  void operator()(GatherState* state) const;
};

struct LineGather {
  std::unique_ptr<GatherState, EndGather> state;  // null: the lines are taken from the text
};

// Lines [first, end) in order: the first staged of them one after another at data, each with its CR LF (bytes in
// all), the rest still to be taken from the text (a line longer than a buffer, say).
struct GatheredChunk {
  const unsigned char* data = nullptr;
  std::size_t staged = 0;
  std::size_t bytes = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

// Starts the threads for tree's placed lines; where they are not sorted yet, the first threads sort them meanwhile,
// group by group in output order, and the chunks of each group are gathered as soon as it is sorted. False, with
// nothing left running, for a small input or when no buffer or thread could be had.
bool StartGather(LineGather& gather, TextLines& tree);
// Waits for the next chunk; false after the last one, or once a break has stopped the threads: the lines from the
// end of the last chunk returned are then left to the text, and where they were not sorted the tree says so.
bool NextChunk(LineGather& gather, GatheredChunk& chunk);
// The chunk that NextChunk returned is visited: its buffer may take another.
void ChunkDone(LineGather& gather);
// Stops and joins the threads and frees the buffers; the tree is sorted once every line was.
void FinishGather(LineGather& gather);
