// Compiled as code of one room would be, with nothing but one include: the header named by HEADER. The build
// finds it only where the room may include it.
#include HEADER
