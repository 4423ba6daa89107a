// The one rule for EINTR that every system call of System.h follows; for the system layer's sources only.
#pragma once

#include <cerrno>

#include "system/Signals.h"

namespace System {

// A call that a signal interrupted is made again, unless it was a signal that the program must act on.
template <class Call>
auto Repeated(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR || SignalPending()) return result;
  }
}

}  // namespace System
