// Concurrent tasks. Every task runs on a thread of its own: a download
// connection blocks on its network reads without holding up the others, so a
// download really has as many transfers in flight as it has connections, and
// waiting for an installer occupies nothing but its own thread.
//
// A task that ends with an exception is a task that crashed: its join handle
// reports it as "task {id} panicked with message {message}" (or without a
// message when the exception carries none).
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/fault.h"
#include "base/result.h"

namespace corvane {

// How a task ended abnormally, as the join handle describes it.
std::string task_panic_text(uint64_t id, const std::optional<std::string>& message);

uint64_t next_task_id();

template <class T>
class [[nodiscard]] JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;
    ~JoinHandle()
    {
        if (thread_.joinable())
            thread_.join();
    }

    uint64_t id() const { return id_; }

    // Waits for the task. Its value, or the description of its crash.
    Result<T> join()
    {
        thread_.join();
        if (!outcome_->value)
            return Failure{task_panic_text(id_, outcome_->panic_message)};
        return std::move(*outcome_->value);
    }

private:
    template <class F>
    friend auto spawn_task(F&& body) -> JoinHandle<std::invoke_result_t<F>>;

    struct Outcome {
        std::optional<T> value;
        std::optional<std::string> panic_message;
    };

    JoinHandle() = default;

    uint64_t id_ = 0;
    std::shared_ptr<Outcome> outcome_;
    std::thread thread_;
};

// Starts `body` on a thread of its own. A thread that cannot be created is an
// internal fault.
template <class F>
auto spawn_task(F&& body) -> JoinHandle<std::invoke_result_t<F>>
{
    using T = std::invoke_result_t<F>;
    JoinHandle<T> handle;
    handle.id_ = next_task_id();
    handle.outcome_ = std::make_shared<typename JoinHandle<T>::Outcome>();
    try {
        handle.thread_ = std::thread([outcome = handle.outcome_, body = std::forward<F>(body)]() mutable {
            try {
                outcome->value.emplace(body());
            } catch (...) {
                outcome->panic_message = current_exception_message();
            }
        });
    } catch (const std::exception& e) {
        fail_invariant(std::string("cannot start a task thread: ") + e.what());
    }
    return handle;
}

}  // namespace corvane
