#pragma once
// Whole-document decoding and encoding, and the encoders of lists and maps.
// Include where records are encoded or read from bytes; pulls in the full JSON tree.

#include <nlohmann/json.hpp>

#include "core/json/json_codec.hpp"
#include "core/json/json_stream.hpp"

namespace orvane::json {

template <class T>
Json encodeArray(const std::vector<T>& values) {
    Json out = makeArray();
    for (const auto& v : values) append(out, JsonCodec<T>::encode(v));
    return out;
}
template <class T>
Json encodeMap(const std::map<std::string, T>& values) {
    Json out = makeObject();
    for (const auto& [k, v] : values) insert(out, k, JsonCodec<T>::encode(v));
    return out;
}


// Reads a whole parsed document with JsonCodec<T>.
template <class T>
Expected<T, DecodeError> decodeTree(const Json& tree) {
    try {
        return JsonCodec<T>::decode(tree, Path());
    } catch (DecodeFailure& failure) {
        return unexpected(std::move(failure.error));
    }
}

// Records with a StreamCodec are read from the parser's events; the others
// from a tree.
template <class T>
Expected<T, DecodeError> decodeDocument(std::string_view bytes) {
    if constexpr (StreamReadable<T>) {
        return readDocument<T>(bytes);
    } else {
        auto tree = parseDocument(bytes);
        if (!tree) return unexpected(tree.error());
        return decodeTree<T>(*tree);
    }
}

template <class T>
Expected<std::string, EncodeError> encodeDocument(const T& value) {
    Json tree;
    try {
        tree = JsonCodec<T>::encode(value);
    } catch (EncodeFailure& failure) {
        return unexpected(std::move(failure.error));
    }
    return writeDocument(tree);
}

}  // namespace orvane::json
