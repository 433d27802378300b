#pragma once
// Hands work from any thread to the Qt main thread. The job runs on a later turn of the main
// event loop, and only while `context` still exists: a job for an object that went away is
// dropped instead of touching freed memory. `context` must live on the main thread.

#include <QObject>

#include <functional>

namespace harlune {

void postToMainThread(QObject* context, std::function<void()> job);

// True on the thread that runs the application's event loop.
bool isMainThread();

} // namespace harlune
