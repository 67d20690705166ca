#pragma once
// Template members of AtomicFileStore.

#include "core/json/json_document.hpp"

namespace orvane {

template <class T>
Expected<std::optional<T>, StoreError> AtomicFileStore::readJSON(const std::filesystem::path& url) const {
    std::error_code ec;
    if (!std::filesystem::exists(url, ec)) return std::optional<T>();
    auto bytes = readFile(url);
    if (!bytes) return unexpected(bytes.error());
    auto decoded = json::decodeDocument<T>(*bytes);
    if (!decoded) {
        return unexpected(StoreError{StoreError::Kind::decoding, url, "解码", {}, decoded.error().description()});
    }
    return std::optional<T>(std::move(*decoded));
}

template <class T>
Expected<void, StoreError> AtomicFileStore::writeJSONAtomically(const T& value,
                                                                const std::filesystem::path& url) const {
    // A bare file name ("out.json") lies in the working directory.
    const std::filesystem::path folder = url.has_parent_path() ? url.parent_path() : std::filesystem::path(".");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Named by the document, as every failure of a write is.
    if (ec) return unexpected(StoreError{StoreError::Kind::fileSystem, url, "写入", ec, {}});
    auto bytes = json::encodeDocument(value);
    if (!bytes) return unexpected(StoreError{StoreError::Kind::encoding, url, "编码", {}, bytes.error().description()});
    return writeBytesAtomically(*bytes, url);
}

}  // namespace orvane
