#pragma once
// A modest scheduling priority for the thread that must keep a deadline (the 60 Hz output loop),
// asked for the way Linux audio programs ask: the thread first asks the scheduler itself for
// round-robin real time, which the system grants where the user may have it (a real-time
// limit for the audio group, or the capability); otherwise the main thread asks RealtimeKit on
// the system bus to raise the thread's nice level. A refusal at either step is no failure: the
// thread runs at normal priority.
//
// RealtimeKit's own real-time grant is not asked for: it requires a CPU-time limit of at most
// 200 ms per burst (RLIMIT_RTTIME), and a script step may legitimately run for up to its 1 s
// limit before it is stopped, so the kernel would kill the whole program in the middle of a
// show. A raised nice level carries no such limit.

#include <functional>

namespace harlune::ThreadPriority {

// The round-robin real-time priority asked for: below the sound server's usual 5, so the capture
// that feeds the loop keeps precedence.
inline constexpr int realtimePriority = 3;
// The engine helpers' real-time priority: above every ordinary thread, below the output thread,
// so a helper that compiles or marks for long never takes a core from the tick that waits on
// nothing of it (a round-robin peer would keep it for a whole time slice, 100 ms).
inline constexpr int helperRealtimePriority = realtimePriority - 1;
// The nice level asked of RealtimeKit (its usual floor is -15).
inline constexpr int highPriorityNice = -11;

// Asks for round-robin real time at `priority` for the calling thread; true when granted.
bool makeCurrentThreadRealtime(int priority = realtimePriority);

// The script engine runs helper threads of its own (parallel markers, the concurrent collector,
// compiler workers) and always starts them at normal priority, whatever the priority of the thread
// that caused them. A real-time thread that runs scripts waits for them inside engine calls (a
// collection suspends it until the collector lets it go; the collector waits for the markers and
// the compilers), so on a busy machine they would hold it back by as long as the machine keeps
// them off a core. Raises every such thread of this process that is not yet real time to
// round-robin real time at `priority`, not passed on to threads they start; returns how many
// were raised. Threads come and go as the engine needs them, so the caller repeats this now and
// then.
int raiseScriptEngineHelpers(int priority = helperRealtimePriority);

// Whether `threadName`, as the kernel shows it (at most 15 characters), names one of the script
// engine's helper threads.
bool isScriptEngineHelperName(const char* threadName);

// Asks RealtimeKit to raise the thread `threadId` (a kernel thread id of this process) to
// `niceLevel`. Returns at once; `done` runs later on the calling thread with whether it was
// granted (false at once without a system bus). Main thread only.
void requestHighPriority(long threadId, int niceLevel, std::function<void(bool granted)> done);

} // namespace harlune::ThreadPriority
