// Keeping the old index that create replaces, where it holds descriptions.
#include "commands/KeptIndex.h"

#include "index/Descriptions.h"
#include "runtime/RunError.h"
#include "runtime/StandardError.h"

namespace {

void SayHowToGoOn(const TextFile& index, std::uint64_t descriptions) {
  if (PendingError == 0 || SignalPending()) return;
  ErrorLine()
      .Add("left ")
      .AddQuoted(index.name)
      .Add(" as it was: it holds ")
      .AddCount(descriptions)
      .Add(descriptions == 1 ? " description" : " descriptions")
      .Add(" and no copy of it could be kept; to create it anew, move it away or empty it first")
      .Write();
}

}  // namespace

void KeepDescribedIndex(TextFile& index) {
  OldText old;
  const bool hasText = OpenOldText(index, old);
  CheckPendingError();
  if (!hasText) return;
  DescriptionCount count;
  for (std::string_view text; !(text = ReadOldText(index, old)).empty();) CountDescriptions(count, text);
  CloseOldText(index, old);
  CheckPendingError();
  FinishCounting(count);
  if (count.lines == 0) return;
  KeepOldCopy(index);
  SayHowToGoOn(index, count.lines);
  CheckPendingError();
  ErrorLine()
      .Add("kept the old index, with ")
      .AddCount(count.lines)
      .Add(count.lines == 1 ? " description, as " : " descriptions, as ")
      .AddQuoted(KeptCopyPath(index.name))
      .Write();
}
