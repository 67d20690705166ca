#pragma once
// Libraries that only rare operations need (downloads, unpacking, signature
// checks, the Trash, X11 window activation) are opened when first used rather
// than at every start of `orvane`: loading and relocating them and the dozens
// of libraries they pull in costs far more than a listing does.
//
// Each *_functions.cpp file here defines, under the library's own names, the
// functions the core calls; the first call of each opens the library (by its
// soname, given by the build) and looks the function up. The `orvane` binary
// links these files and is linked with --as-needed, so the real libraries drop
// out of its start-up list (tests/cli checks that they stay out). The test
// programs and the desktop app link the libraries as usual.
//
// When the core starts calling another function of one of these libraries,
// add its line to the library's file: without it, the link takes the function
// from the library itself and the whole library is back in every start.
//
// Thread-safe: each library and each function is resolved once, under the
// guard of a function-local static.

namespace orvane::cli::lazy {

// The library opened by `soname`; a library that cannot be opened ends the
// program with a message on standard error and status 1, as a missing one
// would have at start.
void* openLibrary(const char* soname);

// The address of `name` in `library` (or in the libraries it depends on);
// ends the program like openLibrary when it is missing.
void* functionAddress(void* library, const char* soname, const char* name);

template <class Function>
Function resolve(void* library, const char* soname, const char* name) {
    return reinterpret_cast<Function>(functionAddress(library, soname, name));
}

}  // namespace orvane::cli::lazy

// The library handle of one *_functions.cpp file: `LIBRARY()` opens it once.
#define ORVANE_LAZY_LIBRARY(LIBRARY, SONAME)                                  \
    namespace {                                                                \
    constexpr const char* LIBRARY##Soname = SONAME;                            \
    void* LIBRARY() {                                                          \
        static void* const handle = ::orvane::cli::lazy::openLibrary(SONAME);  \
        return handle;                                                         \
    }                                                                          \
    }

// Defines `name` with the parameters `params`, forwarding `args` to the
// library's own function. The name is parenthesised so that a function-like
// macro of the same name in the library's header is not expanded.
#define ORVANE_LAZY_FORWARD(LIBRARY, ret, name, params, args)                                            \
    extern "C" ret(name) params {                                                                        \
        static const auto real = ::orvane::cli::lazy::resolve<decltype(&::name)>(LIBRARY(), LIBRARY##Soname, #name); \
        return real args;                                                                                \
    }
