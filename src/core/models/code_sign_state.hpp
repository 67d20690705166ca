#pragma once
// The code-signing verdict on an app bundle.

#include <optional>
#include <string_view>

#include "core/base/hashing.hpp"

namespace orvane {

class CodeSignState {
public:
    // `unsigned` is a keyword, hence the trailing underscore.
    enum Value { developerID, adHoc, unsigned_, invalid, unknown };

    constexpr CodeSignState(Value value) : value_(value) {}
    static std::optional<CodeSignState> fromRawValue(std::string_view raw);

    constexpr operator Value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view labelZh() const;

private:
    Value value_;
};

inline std::size_t hashValue(CodeSignState s) { return std::hash<std::string_view>{}(s.rawValue()); }

}  // namespace orvane

ORVANE_STD_HASH(orvane::CodeSignState);
