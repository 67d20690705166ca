#include "core/platform/http/parsed_url.hpp"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(ParsedURLTest, ReadsTheParts) {
    const auto url = parseURL("HTTPS://Example.ORG:8443/a/b.json?x=1");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "https");
    EXPECT_EQ(url->host, "example.org");
    EXPECT_EQ(url->port, 8443);
    EXPECT_EQ(url->path, "/a/b.json");

    const auto plain = parseURL("http://[::1]/");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->host, "[::1]");
    EXPECT_FALSE(plain->port);
}

TEST(ParsedURLTest, RefusesWhatIsNoAbsoluteAddress) {
    const std::string withNul("https://a.example/\0evil", 23);
    for (const std::string text :
         {"", "catalog.json", "/tmp/catalog.json", "example.org/catalog.json", "https://exa mple.org/",
          "https://a.example/\n", "https://a.example:99999/", "https://", "http://[::1/"}) {
        EXPECT_FALSE(parseURL(text)) << text;
    }
    EXPECT_FALSE(parseURL(withNul));
}

TEST(ParsedURLTest, LoopbackHosts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    // "localhost." is not resolved by libcurl itself: it goes to the system
    // resolver, which may answer with any address.
    for (const auto& c :
         {Case{"localhost", true}, Case{"LOCALHOST", true}, Case{"localhost.", false}, Case{"127.0.0.1", true},
          Case{"127.255.3.4", true}, Case{"[::1]", true}, Case{"::1", true}, Case{"[::ffff:127.0.0.1]", true},
          Case{"128.0.0.1", false}, Case{"10.0.0.1", false}, Case{"[::2]", false}, Case{"localhost.example", false},
          Case{"mylocalhost", false}, Case{"127.0.0.1.example", false}, Case{"", false}}) {
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback) << c.host;
    }
}

TEST(ParsedURLTest, SecureOrLoopbackJudgesTheNormalisedHost) {
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const auto& c :
         {Case{"https://example.org/c.json", true}, Case{"http://127.0.0.1:8080/c.json", true},
          Case{"http://localhost/c.json", true}, Case{"http://[::1]:9/c", true},
          // Numeric forms are what libcurl connects to, so they are judged normalised.
          Case{"http://2130706433/c.json", true}, Case{"http://0x7f.1/c.json", true},
          Case{"http://example.org/c.json", false}, Case{"http://127.0.0.1.nip.example/", false},
          Case{"http://localhost./c.json", false},
          // Userinfo and fragments do not make a host.
          Case{"http://user:pw@127.0.0.1/c.json", true}, Case{"http://127.0.0.1@evil.example/", false},
          Case{"http://localhost:80@evil.example/", false}, Case{"http://evil.example#@127.0.0.1/", false},
          Case{"ftp://127.0.0.1/c.json", false}, Case{"file:///tmp/c.json", false}}) {
        const auto url = parseURL(c.url);
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(isSecureOrLoopback(*url), c.allowed) << c.url;
    }
}

TEST(ParsedURLTest, TheHostIsTheOneEveryLaterReaderSees) {
    // Reading the normalised form again must not give another host: the
    // client hands that form to libcurl, which reads it once more.
    struct Case {
        const char* text;
        const char* url;
        const char* host;
    };
    for (const auto& c : {Case{"https://2%2e706433/", "https://2.10.199.129/", "2.10.199.129"},
                          Case{"http://127%2e1/c.json", "http://127.0.0.1/c.json", "127.0.0.1"},
                          Case{"http://%31%32%37.0.0.1/", "http://127.0.0.1/", "127.0.0.1"},
                          Case{"https://a%2eb.example/x", "https://a.b.example/x", "a.b.example"}}) {
        const auto url = parseURL(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->url, c.url);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(parseURL(url->url), url) << c.text;
    }
    const auto loopback = parseURL("http://127%2e1/c.json");
    EXPECT_TRUE(isSecureOrLoopback(*loopback));

    // A zone id may hide text that one reader takes for the host.
    for (const char* zoned : {"http://x@[::1%25@evil.example]/", "http://[::1%25eth0]/", "https://[fe80::1%25lo]:8/"}) {
        EXPECT_FALSE(parseURL(zoned)) << zoned;
    }
}

TEST(ParsedURLTest, AnAuthorityHoldsOnlyWhatRfc3986AllowsThere) {
    // Readers of other kinds end the authority elsewhere (a backslash as a
    // slash, the first "@" or "[" as a boundary) and see another host.
    for (const char* refused :
         {"http://a\\b@127.0.0.1/", "http://[x@[::1]/", "http://a\\@127.0.0.1/", "http://a^b@127.0.0.1/",
          "http://a{b}@127.0.0.1/", "http://a\"b@127.0.0.1/", "http://a|b@127.0.0.1/", "http://a`b@127.0.0.1/",
          "http://a%2@127.0.0.1/", "http://a<b>@127.0.0.1/", "http://127.0.0.1]/", "http://[::1]]/",
          "https://exa mple.org/", "https://user name@example.org/", "http://127.0.0.1:8 0/",
          // Above ASCII: a user name has no encoded form for it, unlike a host name.
          "http://\xc3\xa9@127.0.0.1/", "https://\xff@example.com/", "https://user:p\xc3\xa4ss@example.com/",
          "http://a\x80:b@127.0.0.1/",
          // No scheme of RFC 3986's form: libcurl would read "4://\xf6@…" with the user name unchecked.
          "4:/\xf6@127.0.0.1/", "4://\xf6@127.0.0.1/", "+x://a@127.0.0.1/"}) {
        EXPECT_FALSE(parseURL(refused)) << refused;
    }
    struct Case {
        const char* text;
        const char* host;
    };
    for (const auto& c :
         {Case{"http://user:p%40ss@127.0.0.1/", "127.0.0.1"}, Case{"http://a!$&'()*+,;=~b@127.0.0.1/", "127.0.0.1"},
          Case{"https://x_y-z.example:443/", "x_y-z.example"}, Case{"http://[::1]:8080/", "[::1]"},
          Case{"https://例子.测试/目录", "例子.测试"},
          // Outside the authority these characters are the path's business.
          Case{"https://example.org/a\\b/[c]@d", "example.org"}}) {
        const auto url = parseURL(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
    }
}

TEST(ParsedURLTest, ABlankAfterTheAuthorityIsAnEncodedBlank) {
    struct Case {
        const char* text;
        const char* url;
    };
    for (const auto& c : {Case{"file:///tmp/My Tools/Pintra 2.zip", "file:///tmp/My%20Tools/Pintra%202.zip"},
                          Case{"https://example.org/a b.zip?x=1 2#f g", "https://example.org/a%20b.zip?x=1%202#f%20g"},
                          Case{"http://127.0.0.1:8/My Tools/", "http://127.0.0.1:8/My%20Tools/"}}) {
        const auto url = parseURL(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->url, c.url);
    }
    EXPECT_EQ(localFilePath(*parseURL("file:///tmp/My Tools/a.zip")), std::filesystem::path("/tmp/My Tools/a.zip"));
    // Other white space is no blank a user typed.
    for (const char* refused :
         {"https ://example.org/", " https://example.org/", "https://example.org/a\tb", "https://example.org/a\nb"}) {
        EXPECT_FALSE(parseURL(refused)) << refused;
    }
}

TEST(ParsedURLTest, FileAddressesOfTheRootFolder) {
    for (const char* text : {"file:///", "file://localhost/"}) {
        const auto url = parseURL(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->url, "file:///");
        EXPECT_EQ(localFilePath(*url), std::filesystem::path("/"));
    }
    EXPECT_EQ(parseURL("file://localhost/tmp/a%20b.json#x")->url, "file:///tmp/a%20b.json#x");
}

TEST(ParsedURLTest, LocalFilePaths) {
    struct Case {
        const char* url;
        std::optional<std::string> path;
    };
    for (const auto& c :
         {Case{"file:///tmp/catalog.json", "/tmp/catalog.json"}, Case{"file://localhost/tmp/a.json", "/tmp/a.json"},
          Case{"FILE:///tmp/my%20catalog.json", "/tmp/my catalog.json"},
          Case{"file:///tmp/%E7%9B%AE%E5%BD%95.json", "/tmp/目录.json"}, Case{"file:///tmp/a%00b.json", std::nullopt},
          Case{"https://example.org/tmp/a.json", std::nullopt}}) {
        const auto url = parseURL(c.url);
        ASSERT_TRUE(url) << c.url;
        const auto path = localFilePath(*url);
        if (c.path) {
            ASSERT_TRUE(path) << c.url;
            EXPECT_EQ(path->string(), *c.path);
        } else {
            EXPECT_FALSE(path) << c.url;
        }
    }
    // Another machine's file is not a local file, whether or not libcurl parses it.
    {
        const auto remote = parseURL("file://server.example/share/a.json");
        EXPECT_TRUE(!remote || !localFilePath(*remote));
    }
}

}  // namespace
}  // namespace orvane::platform
