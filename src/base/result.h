// Results as values: an operation that can fail returns either its value or
// one finished, user-facing line of text that callers pass up unchanged.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace corvane {

// The message of a failed operation.
struct Failure {
    std::string message;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.message)) {}

    bool ok() const { return state_.index() == 0; }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    const std::string& message() const { return std::get<1>(state_); }
    Failure failure() const { return Failure{message()}; }

private:
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : message_(std::move(failure.message)) {}

    bool ok() const { return !message_.has_value(); }
    // Empty on success.
    const std::string& message() const
    {
        static const std::string none;
        return message_ ? *message_ : none;
    }
    Failure failure() const { return Failure{message()}; }

private:
    std::optional<std::string> message_;
};

using Status = Result<void>;

}  // namespace corvane
