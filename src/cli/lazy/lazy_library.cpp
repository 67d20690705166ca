/*
 * Opens a shared library and finds functions in it, turning either failure into one line on
 * standard error and exit status 1, so callers get no null back.
 */
#include "cli/lazy/lazy_library.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane::cli::lazy {

namespace {

[[noreturn]] void fail(std::string line) {
    line += "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    // Leaves without running static destructors or exit handlers; the message went out through
    // write(), so no buffer needs flushing.
    std::_Exit(1);
}

std::string lastError() {
    // Null when no error is pending, which std::string must not be built from.
    const char* error = ::dlerror();
    return error != nullptr ? error : "";
}

}  // namespace

void* openLibrary(const char* soname) {
    // Local: the program binds to it through these files only.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) fail(std::string("无法加载运行库 ") + soname + "：" + lastError());
    return handle;
}

void* functionAddress(void* library, const char* soname, const char* name) {
    ::dlerror();
    void* address = ::dlsym(library, name);
    if (address == nullptr) fail(std::string("运行库 ") + soname + " 中缺少函数 " + name + "：" + lastError());
    return address;
}

}  // namespace orvane::cli::lazy
