#pragma once
// Folders and app bundles the benchmarks measure against; built once per run
// and removed at its end.

#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::bench {

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A fresh folder under the temporary directory, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Info.plist of bundle `index`; every other one binary, as shipped apps mix both.
inline std::string benchInfoPlist(int index) {
    plist_t dict = plist_new_dict();
    std::string id = "com.example.bench" + std::to_string(index);
    std::string name = "Bench " + std::to_string(index);
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("1.2.3"));
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string("123"));
    char* data = nullptr;
    uint32_t length = 0;
    if (index % 2 == 0) {
        plist_to_bin(dict, &data, &length);
    } else {
        plist_to_xml(dict, &data, &length);
    }
    std::string bytes(data, length);
    std::free(data);
    plist_free(dict);
    return bytes;
}

// `count` bundles of `filesPerBundle` files each in `folder`: 5 files of
// metadata (Info.plist, two strings files, the executable, the signature
// resources) and the rest payload in a few folders. Returns their paths.
inline std::vector<std::string> writeBenchBundles(const std::filesystem::path& folder, int count, int filesPerBundle) {
    std::vector<std::string> bundles;
    for (int i = 0; i < count; ++i) {
        std::filesystem::path bundle = folder / ("Bench " + std::to_string(i) + ".app");
        bundles.push_back(bundle.string());
        std::filesystem::path contents = bundle / "Contents";
        writeFile(contents / "Info.plist", benchInfoPlist(i));
        writeFile(contents / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                  "\"CFBundleName\" = \"基准 " + std::to_string(i) + "\";\n");
        writeFile(contents / "Resources" / "en.lproj" / "InfoPlist.strings",
                  "\"CFBundleName\" = \"Bench " + std::to_string(i) + "\";\n");
        writeFile(contents / "MacOS" / ("Bench " + std::to_string(i)), std::string(64 * 1024, 'x'));
        for (int f = 0; f < filesPerBundle - 5; ++f) {
            std::filesystem::path group = contents / "Resources" / ("group" + std::to_string(f % 8));
            writeFile(group / ("asset" + std::to_string(f) + ".bin"), std::string(512 + 97 * f, 'a'));
        }
        writeFile(contents / "_CodeSignature" / "CodeResources", std::string(2048, 'c'));
    }
    return bundles;
}

}  // namespace orvane::bench
