// The forwarders the `orvane` binary carries instead of linking GIO, XCB and
// libcrypto (libcurl's and libarchive's run in every install test of the
// binary): the library opens on the first call, arguments arrive, and a
// library that is missing ends the program with a message.
#include <dlfcn.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <xcb/xcb.h>

#include <string>

#include "cli/lazy/lazy_library.hpp"

namespace {

// A function of a library the test itself opens, to look at what a forwarder made.
template <class Function>
Function direct(const char* soname, const char* name) {
    void* library = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return library != nullptr ? reinterpret_cast<Function>(::dlsym(library, name)) : nullptr;
}

TEST(LazyLibraries, VariadicValuesArriveWhole) {
    // g_variant_new is variadic: it goes through GLib's va_list form.
    GVariant* value = g_variant_new("(sut)", "名字", 7u, static_cast<guint64>(1) << 40);
    ASSERT_NE(value, nullptr);
    const auto print = direct<gchar* (*)(GVariant*, gboolean)>("libglib-2.0.so.0", "g_variant_print");
    ASSERT_NE(print, nullptr);
    gchar* text = print(value, TRUE);
    EXPECT_EQ(std::string(text), "('名字', uint32 7, uint64 1099511627776)");
    g_free(text);
    g_variant_unref(value);
}

TEST(LazyLibraries, FunctionsOfEachLibraryAnswer) {
    // A display that is not there: a connection in its error state.
    xcb_connection_t* connection = xcb_connect("unix:/nonexistent/orvane-test", nullptr);
    ASSERT_NE(connection, nullptr);
    EXPECT_NE(xcb_connection_has_error(connection), 0);
    xcb_disconnect(connection);

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &size, EVP_sha256(), nullptr), 1);
    ASSERT_EQ(size, 32u);
    EXPECT_EQ(digest[0], 0xba);
    EXPECT_EQ(digest[31], 0xad);

    gchar* escaped = g_dbus_address_escape_value("a b");
    EXPECT_EQ(std::string(escaped), "a%20b");
    g_free(escaped);
}

TEST(LazyLibrariesDeathTest, AMissingLibraryIsSaid) {
    EXPECT_EXIT(orvane::cli::lazy::openLibrary("liborvane-missing.so.0"), ::testing::ExitedWithCode(1),
                "无法加载运行库 liborvane-missing.so.0：");
    void* libc = orvane::cli::lazy::openLibrary("libc.so.6");
    EXPECT_EXIT(orvane::cli::lazy::functionAddress(libc, "libc.so.6", "orvane_no_such_function"),
                ::testing::ExitedWithCode(1), "运行库 libc.so.6 中缺少函数 orvane_no_such_function");
}

}  // namespace
