// Property lists of nearly 8 MiB (the size cap) built to be slow to parse:
// dictionary keys that share one bucket of the parser's hash table and a long
// common start, as many as the reader accepts, the rest of the size in one
// text. Also an 8 MiB list with far more such keys, which the reader refuses
// before parsing. Each reports the time of one parsePropertyList call.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/platform/property_list.hpp"
#include "support/colliding_keys.hpp"

namespace {

using namespace orvane;

constexpr std::size_t kTarget = platform::kMaxPropertyListBytes - 4096;

std::vector<std::string> worstKeys(std::size_t count, std::size_t keyBytes) {
    // collidingKeys adds a number and four characters to the prefix.
    const std::string prefix(keyBytes - 4 - std::to_string(count).size() - 3, 'K');
    return testing::collidingKeys(count, prefix);
}

std::string xmlList(const std::vector<std::string>& keys) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& key : keys) xml += "<key>" + key + "</key><string>v</string>";
    const std::size_t rest = kTarget > xml.size() + 64 ? kTarget - xml.size() - 64 : 0;
    xml += "<key>Padding</key><string>" + std::string(rest, 'p') + "</string></dict></plist>";
    return xml;
}

std::string bigEndian(std::uint64_t value, int width) {
    std::string out;
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

std::string marker(unsigned type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + '\x12' + bigEndian(count, 4);
}

// Object 0: the dictionary; then the keys; then one shared short value and the padding text.
std::string binaryList(const std::vector<std::string>& keys) {
    const std::uint64_t n = keys.size();
    std::vector<std::string> objects(1);
    std::string dict = marker(0xD, n + 1);
    for (std::uint64_t i = 0; i <= n; ++i) dict += bigEndian(i + 1, 4);
    for (std::uint64_t i = 0; i < n; ++i) dict += bigEndian(n + 2, 4);
    dict += bigEndian(n + 3, 4);
    objects[0] = dict;
    for (const auto& key : keys) objects.push_back(marker(0x5, key.size()) + key);
    objects.push_back(marker(0x5, 7) + "Padding");
    objects.push_back(marker(0x5, 1) + "v");
    std::size_t used = 8 + 32;
    for (const auto& o : objects) used += o.size() + 4;
    const std::size_t rest = kTarget > used + 64 ? kTarget - used - 64 : 0;
    objects.push_back(marker(0x5, rest) + std::string(rest, 'p'));

    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t offset : offsets) out += bigEndian(offset, 4);
    std::string trailer(6, '\0');
    trailer += '\x04';
    trailer += '\x04';
    trailer += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(table, 8);
    return out + trailer;
}

void run(benchmark::State& state, const std::string& bytes, bool accepted) {
    for (auto _ : state) {
        auto list = platform::parsePropertyList(bytes);
        if (list.has_value() != accepted) {
            state.SkipWithError(accepted ? "the list was refused" : "the list was accepted");
            return;
        }
        benchmark::DoNotOptimize(list);
    }
    state.counters["MiB"] = double(bytes.size()) / (1024.0 * 1024.0);
}

// As many keys as accepted (one is the padding), each as long as accepted.
void BM_XmlWorstAccepted(benchmark::State& state) {
    static const std::string bytes =
        xmlList(worstKeys(platform::kMaxDictionaryEntries - 1, platform::kMaxKeyBytes));
    run(state, bytes, true);
}
BENCHMARK(BM_XmlWorstAccepted)->Unit(benchmark::kMillisecond);

void BM_BinaryWorstAccepted(benchmark::State& state) {
    static const std::string bytes =
        binaryList(worstKeys(platform::kMaxDictionaryEntries - 1, platform::kMaxKeyBytes));
    run(state, bytes, true);
}
BENCHMARK(BM_BinaryWorstAccepted)->Unit(benchmark::kMillisecond);

// 8 MiB of short colliding keys: refused by counting.
void BM_XmlCollidingKeysRefused(benchmark::State& state) {
    static const std::string bytes = xmlList(testing::collidingKeys(180000));
    run(state, bytes, false);
}
BENCHMARK(BM_XmlCollidingKeysRefused)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
