#pragma once

// How every program of ours ends: the kiosk, the technician's commands, the demo tool, the tests.
//
// The Firebird client library shuts itself down in an exit handler, and that shutdown waits,
// without a bound, for every call still inside the library. A call the program gave up (a server
// that hangs, a network gone silent) may never return, so a plain exit could hang for minutes.
// Here the ending is always bounded: standard output and error are flushed, the log is closed,
// and the client libraries are shut down within a bound when no call was left behind; otherwise,
// or past that bound, the process ends at once, without exit handlers. On Windows it always ends
// that way once its own ending is done (see platform::endProcess).
namespace programend {

[[noreturn]] void exit(int status);

// For a request to end that arrives on a thread of its own while the program is busy (Ctrl+C
// during a technician's command): calls under way are given up and the process ends within
// about a second, whatever the main thread is doing.
[[noreturn]] void exitFromAnyThread(int status);

// Installed once a client library is loaded: a program that leaves main without exit() above
// still ends within a bound when calls were left behind.
void guardExitHandlers();

} // namespace programend
