/*
 * Timers wait on one thread of their own and run no work there: a timer that fires spawns its
 * function on the pool, where spawn logs what a task throws. Shutdown ends the timers first, then
 * runs the hooks, then joins the pool. The queue at the end takes work from other threads under a
 * mutex and runs it in posting order on the thread inside run() or run_pending(), which is
 * recorded as owner for is_current().
 */
#include "core/runtime.hpp"

#include <boost/asio/post.hpp>

#include "core/log.hpp"

namespace kivo {

void TimerHandle::cancel() {
  // The flag stops a wait that has already completed but whose handler has not run yet, which
  // cancelling the timer no longer reaches. Work already spawned still runs.
  if (cancelled_) *cancelled_ = true;
  if (timer_) {
    auto t = timer_;
    // A timer object must not be used from two threads at once, so the cancel goes to the timer
    // thread. The lambda's copy of the pointer keeps the timer alive until then.
    boost::asio::post(t->get_executor(), [t] { t->cancel(); });
  }
}

Runtime::Runtime(unsigned workers)
    : workers_(workers ? workers : std::max(2u, std::thread::hardware_concurrency())),
      pool_(workers_) {
  // Without the guard, run() would return as soon as no timer is pending, and later timers would
  // never fire.
  guard_ = std::make_unique<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>(
      timers_.get_executor());
  timer_thread_ = std::thread([this] { timers_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  timers_.stop();
  if (timer_thread_.joinable()) timer_thread_.join();
  std::vector<std::function<void()>> hooks;
  {
    std::lock_guard lk(hooks_mu_);
    // Taken out under the lock and run without it, so a hook may itself take hooks_mu_. The hooks
    // come before the join, which waits for operations still pending on the pool.
    hooks.swap(shutdown_hooks_);
  }
  for (auto& h : hooks) h();
  pool_.join();
}

void Runtime::on_shutdown(std::function<void()> fn) {
  std::lock_guard lk(hooks_mu_);
  shutdown_hooks_.push_back(std::move(fn));
}

void Runtime::spawn(std::function<void()> fn) {
  boost::asio::post(pool_, [fn = std::move(fn)] {
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("runtime", "[Runtime] task failed: {}", e.what());
    } catch (...) {
      log::error("runtime", "[Runtime] task failed with an unknown error");
    }
  });
}

TimerHandle Runtime::after(std::chrono::milliseconds delay, std::function<void()> fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(timers_, delay);
  auto cancelled = std::make_shared<bool>(false);
  timer->async_wait([this, timer, cancelled, fn = std::move(fn)](const boost::system::error_code& ec) {
    if (ec || *cancelled) return;
    spawn(fn);
  });
  return TimerHandle(timer, cancelled);
}

namespace {
void arm(Runtime* rt, std::shared_ptr<boost::asio::steady_timer> timer, std::shared_ptr<bool> cancelled,
         std::chrono::milliseconds period, std::shared_ptr<std::function<void()>> fn) {
  timer->async_wait([rt, timer, cancelled, period, fn](const boost::system::error_code& ec) {
    if (ec || *cancelled) return;
    rt->spawn(*fn);
    // Counted from the last expiry, not from now, so delays do not add up: first 100 ms and period
    // 50 ms give 100, 150, 200. The next run does not wait for the previous one, so runs longer
    // than the period can overlap.
    timer->expires_at(timer->expiry() + period);
    arm(rt, timer, cancelled, period, fn);
  });
}
}  // namespace

TimerHandle Runtime::every(std::chrono::milliseconds first, std::chrono::milliseconds period,
                           std::function<void()> fn) {
  auto timer = std::make_shared<boost::asio::steady_timer>(timers_, first);
  auto cancelled = std::make_shared<bool>(false);
  arm(this, timer, cancelled, period, std::make_shared<std::function<void()>>(std::move(fn)));
  return TimerHandle(timer, cancelled);
}

void QueueMainThread::post(std::function<void()> fn) {
  {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

bool QueueMainThread::is_current() const {
  std::lock_guard lk(mu_);
  return owner_ == std::this_thread::get_id();
}

void QueueMainThread::run() {
  std::unique_lock lk(mu_);
  owner_ = std::this_thread::get_id();
  // quit() may come before run() starts; it still ends the loop.
  while (true) {
    cv_.wait(lk, [&] { return quit_ || !queue_.empty(); });
    // Quitting waits for an empty queue: work posted before quit() still runs.
    if (queue_.empty() && quit_) break;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while fn runs, so that it can call post(), quit() or is_current() on this queue
    // without deadlock.
    lk.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      log::error("main", "[Main] posted work failed: {}", e.what());
    }
    lk.lock();
  }
  owner_ = {};
}

void QueueMainThread::run_pending() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(mu_);
    owner_ = std::this_thread::get_id();
    // Work posted by the batch lands in the emptied queue and waits for the next call, so this one
    // ends.
    batch.swap(queue_);
  }
  for (auto& fn : batch) fn();
  std::lock_guard lk(mu_);
  owner_ = {};
}

void QueueMainThread::quit() {
  {
    std::lock_guard lk(mu_);
    quit_ = true;
  }
  cv_.notify_all();
}

}  // namespace kivo
