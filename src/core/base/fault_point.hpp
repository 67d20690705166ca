#pragma once
// Named points on the installer's path at which a test build can make the
// process die, so that a test can run the real program, kill it at exactly
// that step and check what is left on disk. Only a build with
// ORVANE_FAULT_POINTS defined (the build with tests) has the reader; in any
// other build a point is an empty inline function.
//
// ORVANE_FAULT_POINT=<name>[:<n>]  the n-th hit (default 1) of <name> in this
//                                  process sends it SIGKILL.
// ORVANE_FAULT_TRACE=<file>        every hit appends "<name>\n" to the file, so
//                                  a test can learn which points a run passes.
// Any thread; hits are counted per process.

namespace orvane {

#ifdef ORVANE_FAULT_POINTS
void faultPoint(const char* name);
#else
inline void faultPoint(const char*) {}
#endif

}  // namespace orvane
