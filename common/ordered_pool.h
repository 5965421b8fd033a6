#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tandemreel {

/// Threads that take jobs in the order they were handed over, several at once, and hand each
/// result on in that same order, one at a time, on whichever thread finished the one due. What
/// a job throws is caught on its thread and handed on in the job's place as a failure: a thread
/// never ends the process, and the order never waits for a result that will not come.
template <typename Job, typename Result>
class OrderedPool {
public:
    /// work(thread, job) makes a job's result on pool thread `thread` (0 to threads - 1);
    /// deliver(result, failure) takes each in order, failure holding what work threw (the result
    /// then default-made). atExit(thread), where given, runs on each thread as it ends.
    using Work = std::function<Result(std::size_t thread, Job& job)>;
    using Deliver = std::function<void(Result& result, std::exception_ptr failure)>;
    using AtExit = std::function<void(std::size_t thread)>;

    OrderedPool(Work work, Deliver deliver, AtExit atExit = nullptr)
        : work_(std::move(work)), deliver_(std::move(deliver)), atExit_(std::move(atExit)) {}
    OrderedPool(const OrderedPool&) = delete;
    OrderedPool& operator=(const OrderedPool&) = delete;
    ~OrderedPool() { close(); }

    /// Starts up to `threads` threads, named so (as `top -H` shows them, at most 15 letters); as
    /// many as could be had (0 where none could).
    int start(int threads, const char* name = nullptr) {
        name_ = name;
        closing_ = false;
        for (int k = 0; k < threads; ++k) {
            try {
                threads_.emplace_back(&OrderedPool::run, this, threads_.size());
            } catch (const std::system_error&) {
                break;
            }
        }
        return static_cast<int>(threads_.size());
    }

    int threads() const { return static_cast<int>(threads_.size()); }

    /// Hands a job over once room(jobs in flight) says there is room; the job's place in the
    /// order.
    long hand(Job job, const std::function<bool(long inFlight)>& room = nullptr) {
        std::unique_lock<std::mutex> hold(lock_);
        deliveredChanged_.wait(hold, [&] { return !room || room(handed_ - delivered_); });
        const long order = handed_++;
        jobs_.emplace_back(order, std::move(job));
        hold.unlock();
        jobsCame_.notify_one();  // one thread for one job: the others sleep on
        return order;
    }

    /// Waits until every job handed over is delivered.
    void drain() {
        std::unique_lock<std::mutex> hold(lock_);
        deliveredChanged_.wait(hold, [this] { return delivered_ == handed_; });
    }

    /// Jobs handed over, and of those the results delivered.
    long handed() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return handed_;
    }
    long delivered() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return delivered_;
    }

    /// What the first delivery that failed threw, if one did.
    std::exception_ptr deliveryFailure() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return deliveryFailure_;
    }

    /// Every job handed over is worked and delivered, then the threads end.
    void close() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        jobsCame_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

private:
    struct Done {
        Result result{};
        std::exception_ptr failure;
    };

    void run(std::size_t own) {
        if (name_ != nullptr) {
            pthread_setname_np(pthread_self(), name_);
        }
        for (;;) {
            std::pair<long, Job> next;
            {
                std::unique_lock<std::mutex> hold(lock_);
                jobsCame_.wait(hold, [this] { return closing_ || !jobs_.empty(); });
                if (jobs_.empty()) {
                    break;
                }
                next = std::move(jobs_.front());
                jobs_.pop_front();
            }
            Done done;
            try {
                done.result = work_(own, next.second);
            } catch (...) {
                done.failure = std::current_exception();
            }
            next.second = Job{};  // what the job holds goes as soon as it is worked
            std::unique_lock<std::mutex> hold(lock_);
            try {
                finished_.emplace(next.first, std::move(done));
            } catch (...) {
                finished_[next.first].failure = std::current_exception();
            }
            deliverInOrder(hold);
        }
        if (atExit_) {
            atExit_(own);
        }
    }

    // Hands on the results next in order, on one thread at a time, the lock let go meanwhile.
    void deliverInOrder(std::unique_lock<std::mutex>& hold) {
        if (delivering_) {
            return;  // the thread delivering takes this one too when its turn comes
        }
        delivering_ = true;
        for (auto next = finished_.find(delivered_); next != finished_.end(); next = finished_.find(delivered_)) {
            Done done = std::move(next->second);
            finished_.erase(next);
            hold.unlock();
            std::exception_ptr failed;
            try {
                deliver_(done.result, done.failure);
            } catch (...) {
                failed = std::current_exception();  // the order goes on; the owner asks for it
            }
            done = Done{};
            hold.lock();
            if (failed && !deliveryFailure_) {
                deliveryFailure_ = failed;
            }
            ++delivered_;
            deliveredChanged_.notify_all();
        }
        delivering_ = false;
    }

    Work work_;
    Deliver deliver_;
    AtExit atExit_;
    const char* name_ = nullptr;
    mutable std::mutex lock_;
    std::condition_variable jobsCame_;           // for the threads: a job, or the close
    std::condition_variable deliveredChanged_;  // for the owner: room, or all delivered
    std::deque<std::pair<long, Job>> jobs_;  // handed over, not taken by a thread yet
    std::map<long, Done> finished_;          // worked, waiting for those before them
    long handed_ = 0;
    long delivered_ = 0;
    std::exception_ptr deliveryFailure_;
    bool delivering_ = false;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace tandemreel
