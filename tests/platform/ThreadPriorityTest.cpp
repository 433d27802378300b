// Raising the script engine's helper threads: which names count, and that the engine installed
// here starts helpers under those names at normal priority, which the raise then lifts to real
// time while every other thread keeps its own. Changing a thread's class needs what the program
// needs for its output thread (root, or a real-time limit for the user); a test run without it
// fails here.

#include "platform/ThreadPriority.h"
#include "platform/JsContext.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harlune {
namespace {

TEST(ThreadPriorityTest, KnowsTheScriptEngineHelpersByTheNamesTheKernelShows) {
    struct Case {
        const char* name;
        bool helper;
    };
    const Case cases[] = {
        {"HeapHelper", true},
        {"JITWorker", true},
        {"ollector Thread", true}, // the concurrent collector, its name cut to the last 15
        {"JSC Heap Collec", true}, // the same, cut to the first 15
        {"harlune-output", false},
        {"harlune-audio", false},
        {"Thread (pooled)", false},
        {"s Signal Sender", false}, // the engine's trap signaller never holds a tick back
        {"Heap", false},            // too short to tell
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPriority::isScriptEngineHelperName(c.name), c.helper) << c.name;
    }
}

struct SchedulingClass {
    int policy = SCHED_OTHER;
    int priority = 0;
};

// Threads of this process by name, with their scheduling class.
std::multimap<QString, SchedulingClass> threadClasses() {
    std::multimap<QString, SchedulingClass> classes;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly)) {
            const auto thread = static_cast<pid_t>(task.toInt());
            sched_param parameters{};
            (void)::sched_getparam(thread, &parameters);
            classes.emplace(QString::fromUtf8(comm.readAll().trimmed()),
                            SchedulingClass{::sched_getscheduler(thread) & ~SCHED_RESET_ON_FORK,
                                            parameters.sched_priority});
        }
    }
    return classes;
}

// A thread named `name` at normal priority, parked until the object goes.
class NamedThread final {
public:
    explicit NamedThread(const char* name) {
        thread_ = std::thread([this, name] {
            ::pthread_setname_np(::pthread_self(), name);
            std::unique_lock lock(mutex_);
            named_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return done_; });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return named_; });
    }
    ~NamedThread() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool named_ = false;
    bool done_ = false;
    std::thread thread_;
};

TEST(ThreadPriorityTest, RaisesTheEngineHelpersAndNoOtherThread) {
    // The engine starts its markers with its first collection.
    JsContext context(5.0);
    (void)context.evaluate(QStringLiteral(
        "var kept = []; for (var i = 0; i < 400000; i++) { kept.push({i: i, list: [i, i]});"
        " if (kept.length > 2000) kept = []; } kept.length"));
    const NamedThread helper("HeapHelper");
    const NamedThread other("harlune-bystand");

    const std::multimap<QString, SchedulingClass> before = threadClasses();
    ASSERT_GE(before.count(QStringLiteral("HeapHelper")), 2U)
        << "the engine started no marker thread of its own";
    for (const auto& [name, scheduling] : before) {
        if (ThreadPriority::isScriptEngineHelperName(name.toUtf8().constData())) {
            EXPECT_EQ(scheduling.policy, SCHED_OTHER) << name.toStdString();
        }
    }

    const int raised = ThreadPriority::raiseScriptEngineHelpers();
    ASSERT_GT(raised, 0) << "no thread could be made real time: this needs root or a real-time "
                            "limit for the user, as the program's output thread does";
    // Real time below the output thread's own, so a busy helper never takes its core.
    ASSERT_LT(ThreadPriority::helperRealtimePriority, ThreadPriority::realtimePriority);
    for (const auto& [name, scheduling] : threadClasses()) {
        const bool helper = ThreadPriority::isScriptEngineHelperName(name.toUtf8().constData());
        EXPECT_EQ(scheduling.policy, helper ? SCHED_RR : SCHED_OTHER) << name.toStdString();
        EXPECT_EQ(scheduling.priority, helper ? ThreadPriority::helperRealtimePriority : 0)
            << name.toStdString();
    }
    // Raised threads are left alone the next time.
    EXPECT_EQ(ThreadPriority::raiseScriptEngineHelpers(), 0);
}

} // namespace
} // namespace harlune
