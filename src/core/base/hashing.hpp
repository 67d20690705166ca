#pragma once
// Hash combining for the value records. Every record that has equality also
// provides `std::size_t hashValue(const T&)`; ORVANE_STD_HASH turns that into a
// std::hash specialisation so records can key unordered containers.

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class Hasher {
public:
    void combine(std::size_t h) { state_ ^= h + 0x9e3779b97f4a7c15ULL + (state_ << 6) + (state_ >> 2); }

    template <class T>
    void add(const T& value);

    std::size_t finish() const { return state_; }

private:
    std::size_t state_ = 0xcbf29ce484222325ULL;
};

namespace detail {
template <class T>
concept HasHashValue = requires(const T& v) {
    { hashValue(v) } -> std::convertible_to<std::size_t>;
};
}  // namespace detail

// Declared together first so that each overload sees every other one.
template <class T>
std::size_t hashOf(const T& value);
template <class Clock, class Duration>
std::size_t hashOf(const std::chrono::time_point<Clock, Duration>& value);
template <class T>
std::size_t hashOf(const std::optional<T>& value);
template <class T>
std::size_t hashOf(const std::vector<T>& values);
template <class K, class V>
std::size_t hashOf(const std::map<K, V>& values);

template <class T>
std::size_t hashOf(const T& value) {
    if constexpr (detail::HasHashValue<T>) {
        return hashValue(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return std::hash<double>{}(value == 0.0 ? 0.0 : value);  // +0 and -0 alike
    } else {
        return std::hash<T>{}(value);
    }
}

template <class Clock, class Duration>
std::size_t hashOf(const std::chrono::time_point<Clock, Duration>& value) {
    return std::hash<typename Duration::rep>{}(value.time_since_epoch().count());
}

template <class T>
std::size_t hashOf(const std::optional<T>& value) {
    Hasher h;
    h.combine(value.has_value() ? 1 : 0);
    if (value) h.combine(hashOf(*value));
    return h.finish();
}

template <class T>
std::size_t hashOf(const std::vector<T>& values) {
    Hasher h;
    h.combine(values.size());
    for (const auto& v : values) h.combine(hashOf(v));
    return h.finish();
}

// Maps hash independently of entry order (std::map is ordered anyway, but
// equality of maps never depends on order, so neither may the hash).
template <class K, class V>
std::size_t hashOf(const std::map<K, V>& values) {
    std::size_t sum = 0;
    for (const auto& [k, v] : values) {
        Hasher entry;
        entry.combine(hashOf(k));
        entry.combine(hashOf(v));
        sum += entry.finish();
    }
    Hasher h;
    h.combine(values.size());
    h.combine(sum);
    return h.finish();
}

template <class T>
void Hasher::add(const T& value) {
    combine(hashOf(value));
}

// Hash of several fields in order.
template <class... Ts>
std::size_t hashFields(const Ts&... fields) {
    Hasher h;
    (h.add(fields), ...);
    return h.finish();
}

}  // namespace orvane

#define ORVANE_STD_HASH(Type)                                                      \
    template <>                                                                    \
    struct std::hash<Type> {                                                       \
        std::size_t operator()(const Type& v) const { return ::orvane::hashValue(v); } \
    }
