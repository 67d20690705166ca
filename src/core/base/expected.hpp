#pragma once
// A value or an error, for operations whose failure is an expected outcome.
// (std::expected arrives with C++23; this is the small subset the core needs.)

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace orvane {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Expected {
public:
    Expected(T value) : storage_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> failure) : storage_(std::in_place_index<1>, std::move(failure.error)) {}

    bool hasValue() const { return storage_.index() == 0; }
    explicit operator bool() const { return hasValue(); }

    T& value() & { assert(hasValue()); return std::get<0>(storage_); }
    const T& value() const& { assert(hasValue()); return std::get<0>(storage_); }
    T&& value() && { assert(hasValue()); return std::get<0>(std::move(storage_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const& { assert(!hasValue()); return std::get<1>(storage_); }
    E&& error() && { assert(!hasValue()); return std::get<1>(std::move(storage_)); }

private:
    std::variant<T, E> storage_;
};

// For operations that give nothing but may fail.
template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> failure) : error_(std::move(failure.error)), failed_(true) {}

    bool hasValue() const { return !failed_; }
    explicit operator bool() const { return hasValue(); }
    const E& error() const& { assert(failed_); return error_; }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace orvane
