#pragma once
// The web engine's helper processes that this process started, found by the process tree.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <vector>

namespace kivo::host {

// The running children of this process that are web-engine web processes.
std::vector<pid_t> child_web_processes();

// Waits until none of `pids` runs (an ended child counts as gone once reaped or a zombie), calling
// `pump` between looks so that the main loop can reap them; false when `limit` passed first.
bool wait_until_ended(const std::vector<pid_t>& pids, std::chrono::milliseconds limit, const std::function<void()>& pump);

}  // namespace kivo::host
