// Links handed to the app by other programs: an accepted command's id (or
// source app) is valid UTF-8 with no NUL or control character, and parsing is
// a pure function of the text.
#include "core/actions/deep_link_command.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

namespace {

void checkName(const std::string& name) {
    FUZZ_CHECK(text::isValidUTF8(name));
    for (unsigned char c : name) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    // C1 controls, U+0080 to U+009F, are two bytes: C2 80 to C2 9F.
    for (std::size_t i = 0; i + 1 < name.size(); ++i) {
        FUZZ_CHECK(!(static_cast<unsigned char>(name[i]) == 0xC2 && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                     static_cast<unsigned char>(name[i + 1]) <= 0x9F));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view link = fuzz::bytesOf(data, size);
    auto command = DeepLinkCommand::parse(link);
    auto again = DeepLinkCommand::parse(link);
    FUZZ_CHECK(bool(command) == bool(again));
    if (!command) return 0;
    FUZZ_CHECK(*command == *again);
    FUZZ_CHECK(link.size() <= DeepLinkCommand::kMaxLength);
    if (const auto* open = command->as<DeepLinkCommand::OpenTool>()) checkName(open->id);
    if (const auto* update = command->as<DeepLinkCommand::UpdateTool>()) checkName(update->id);
    if (const auto* install = command->as<DeepLinkCommand::InstallTool>()) checkName(install->id);
    if (const auto* discover = command->as<DeepLinkCommand::Discover>(); discover && discover->fromApp) {
        checkName(*discover->fromApp);
    }
    return 0;
}
