// Compiled as code of the index layer would be: with INCLUDED=Downward it includes a header of the layer below,
// with INCLUDED=Upward one of the layer above, which must not be found.
#define Downward 1
#define Upward 2
#if INCLUDED == Downward
#include "runtime/TextFile.h"
#else
#include "commands/Commands.h"
#endif
