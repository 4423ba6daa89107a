// Keeping the old index that create replaces, where it holds descriptions.
#include "commands/KeptIndex.h"

#include "console/StandardError.h"
#include "index/Descriptions.h"
#include "run/RunError.h"

namespace {

// Where the copy cannot be made, the old index stays: one line says why and how to go on.
void SayHowToGoOn(const TextFile& index, const std::uint64_t* descriptions) {
  if (PendingError == 0 || SignalPending()) return;
  ErrorLine line;
  line.Add("left ").AddQuoted(index.name).Add(" as it was: ");
  if (descriptions == nullptr) {
    line.Add("its text could not be read to see whether it holds descriptions");
  } else {
    line.Add("it holds ")
        .AddCount(*descriptions)
        .Add(*descriptions == 1 ? " description" : " descriptions")
        .Add(" and no copy of it could be kept");
  }
  line.Add("; to create it anew, move it away or empty it first").Write();
}

}  // namespace

namespace {

// Takes in the lines of a text read a stretch at a time; the failure of a read is recorded.
void TakeAllLines(TextFile& index, TextInStretches& text, IndexLines& lines) {
  for (std::string_view stretch; !(stretch = NextStretch(index, text)).empty();) TakeLines(lines, stretch);
  FinishLines(lines);
  CloseStretches(index, text);
}

}  // namespace

void KeepDescribedIndex(TextFile& index) {
  TextInStretches text;
  const bool hasText = OpenOldText(index, text);
  SayHowToGoOn(index, nullptr);
  CheckPendingError();
  if (!hasText) return;
  IndexLines old, fresh;
  TakeAllLines(index, text, old);
  SayHowToGoOn(index, nullptr);
  CheckPendingError();
  if (!MayHoldDescriptions(old)) return;
  // Lines with a blank in them may be names that hold one, as the new listing shows.
  if (!old.worded.empty() && OpenNewText(index, text)) TakeAllLines(index, text, fresh);
  CheckPendingError();
  const std::uint64_t descriptions = DescriptionsOf(old, fresh);
  if (descriptions == 0) return;
  KeepOldCopy(index);
  SayHowToGoOn(index, &descriptions);
  CheckPendingError();
  ErrorLine()
      .Add("kept the old index, with ")
      .AddCount(descriptions)
      .Add(descriptions == 1 ? " description, as " : " descriptions, as ")
      .AddQuoted(KeptCopyPath(index.name))
      .Write();
}
