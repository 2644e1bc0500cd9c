#pragma once
// The async runtime: a thread pool for tasks and blocking work, with timers.
// The window thread is reached only through MainThread::post.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

namespace kivo {

// A timer that can be cancelled; dropping the handle does not cancel it.
class TimerHandle {
 public:
  TimerHandle() = default;
  explicit TimerHandle(std::shared_ptr<boost::asio::steady_timer> t, std::shared_ptr<bool> cancelled)
      : timer_(std::move(t)), cancelled_(std::move(cancelled)) {}
  void cancel();

 private:
  std::shared_ptr<boost::asio::steady_timer> timer_;
  std::shared_ptr<bool> cancelled_;
};

class Runtime {
 public:
  // workers = 0: hardware threads, at least 2.
  explicit Runtime(unsigned workers = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Runs fn on a worker.
  void spawn(std::function<void()> fn);

  // Runs fn on a worker and hands back its result.
  template <class F>
  auto submit(F&& fn) -> std::future<decltype(fn())> {
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    spawn([task] { (*task)(); });
    return fut;
  }

  // Timers. Durations are passed through Clock::scaled by the caller's choice:
  // these take the real duration to wait.
  TimerHandle after(std::chrono::milliseconds delay, std::function<void()> fn);
  // First run after `first`, then every `period`, until cancelled.
  TimerHandle every(std::chrono::milliseconds first, std::chrono::milliseconds period,
                    std::function<void()> fn);

  boost::asio::thread_pool& pool() { return pool_; }
  unsigned workers() const { return workers_; }

  // Stops the timers and waits for running tasks.
  void shutdown();

  // Runs fn at shutdown, before the pool is joined: a service that keeps
  // operations pending on the pool (a listening server) ends them there.
  void on_shutdown(std::function<void()> fn);

 private:
  unsigned workers_;
  boost::asio::thread_pool pool_;
  boost::asio::io_context timers_;
  std::unique_ptr<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard_;
  std::thread timer_thread_;
  bool stopped_ = false;
  std::mutex hooks_mu_;
  std::vector<std::function<void()>> shutdown_hooks_;
};

// The window thread. In the GUI it is the GTK main loop; without a GUI
// (kivo-invoke, the test host, unit tests) it is a plain queue run by one thread.
class MainThread {
 public:
  virtual ~MainThread() = default;
  virtual void post(std::function<void()> fn) = 0;
  virtual bool is_current() const = 0;

  // Runs fn on the window thread and waits for it (runs inline when already there).
  template <class F>
  auto call(F&& fn) -> decltype(fn()) {
    if (is_current()) return fn();
    using R = decltype(fn());
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto fut = task->get_future();
    post([task] { (*task)(); });
    return fut.get();
  }
};

// A MainThread driven by run(): posts queue up until the running thread takes them.
class QueueMainThread final : public MainThread {
 public:
  void post(std::function<void()> fn) override;
  bool is_current() const override;
  // Runs posted work until quit() is called. The calling thread becomes the window thread.
  void run();
  // Runs what is queued now and returns (the calling thread counts as the window thread meanwhile).
  void run_pending();
  void quit();

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::thread::id owner_{};
  bool quit_ = false;
};

}  // namespace kivo
