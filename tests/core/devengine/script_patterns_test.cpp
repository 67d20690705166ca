/*
 * Checks the three searches that pull facts out of build scripts: a version default, an app name
 * under dist and a string value from property list text. Each test walks a table of inputs with
 * the expected text, or nullopt where no match may be found. The last test feeds all three one
 * huge input of unfinished matches, which they have to reject without heavy backtracking.
 */
#include "core/devengine/script_patterns.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/devengine/local_workspace_engine.hpp"

namespace orvane::devengine {
namespace {

using Text = std::optional<std::string>;

TEST(ScriptPatterns, VersionDefault) {
    struct Case {
        std::string script;
        Text expected;
    };
    // A version here is digits, a dot and more digits, with an optional rest such as "-beta.1". So
    // "1", "1." and ".1.2" are refused, and "dev" is passed over so that the search goes on to
    // 3.1. The double quotes and the closing brace are part of the pattern.
    const Case cases[] = {
        {"VERSION=\"${VERSION:-1.4.0}\"\n", "1.4.0"},
        {"#!/bin/bash\nset -e\nVERSION=\"${VERSION:-2.0}\"", "2.0"},
        {"VERSION=\"${VERSION:-1.2.3-beta.1}\"", "1.2.3-beta.1"},
        {"VERSION=\"${VERSION:-10.20.30.40}\"", "10.20.30.40"},
        // The first default that starts like a version wins.
        {"VERSION=\"${VERSION:-dev}\"\nVERSION=\"${VERSION:-3.1}\"", "3.1"},
        {"VERSION=\"${VERSION:-1.5}\"\nVERSION=\"${VERSION:-2.5}\"", "1.5"},
        {"VERSION=\"${VERSION:-1}\"", std::nullopt},
        {"VERSION=\"${VERSION:-1.}\"", std::nullopt},
        {"VERSION=\"${VERSION:-.1.2}\"", std::nullopt},
        {"VERSION=${VERSION:-1.4.0}", std::nullopt},     // unquoted
        {"VERSION='${VERSION:-1.4.0}'", std::nullopt},   // single quotes
        {"VERSION=\"${VERSION:-1.4.0\"", std::nullopt},  // no closing brace
        {"MY_VERSION=\"${VERSION:-1.4.0}\"", "1.4.0"},   // not anchored to a line
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(matchVersionDefault(c.script), c.expected);
    }
}

TEST(ScriptPatterns, DistAppName) {
    struct Case {
        std::string script;
        Text expected;
    };
    // A name may hold spaces, dots, underscores and hyphens, but a slash, a $ or a Chinese
    // character stops it. In "dist/ dist/Later.app" the first try reads " dist" and meets a slash,
    // so the search starts again at the second "dist/". Matching is not tied to a path boundary,
    // as "mydist/" shows.
    const Case cases[] = {
        {"cp -R build/X.app dist/Pintra.app", "Pintra.app"},
        {"APP=\"dist/My Tool_2.0-beta.app\"", "My Tool_2.0-beta.app"},
        {"ditto dist/Foo.app/Contents dist/", "Foo.app"},
        {"zip dist/Foo.app.zip", "Foo.app"},
        {"mkdir -p dist/dist/Inner.app", "Inner.app"},
        {"rm -rf mydist/Foo.app", "Foo.app"},
        {"cp x dist/.app", std::nullopt},
        {"cp x dist/Foo.APP", std::nullopt},
        {"cp x dist/$APP_NAME.app", std::nullopt},
        {"cp x dist/中文.app", std::nullopt},
        {"cp x dist/ dist/Later.app", "Later.app"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(matchDistAppName(c.script), c.expected);
    }
}

TEST(ScriptPatterns, InlinePlistString) {
    struct Case {
        std::string key;
        std::string text;
        Text expected;
    };
    // Only white space may stand between the key and its string, and the value is trimmed. A $
    // anywhere in the value disqualifies it, since the text is then filled in by the shell, and so
    // does an empty value.
    const Case cases[] = {
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key><string>com.example.x</string>", "com.example.x"},
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key>\n\t  <string>  com.example.y \n</string>",
         "com.example.y"},
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key>\n<string>$BUNDLE_ID</string>", std::nullopt},
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key>\n<string>com.${NAME}</string>", std::nullopt},
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key><string></string>", std::nullopt},
        {"CFBundleIdentifier", "<key>CFBundleIdentifier</key> x <string>a</string>", std::nullopt},
        {"CFBundleIdentifier", "<key>cfbundleidentifier</key><string>a</string>", std::nullopt},
        // A value that is a shell variable is passed over for a later literal one.
        {"CFBundleName", "<key>CFBundleName</key><string>$NAME</string>\n<key>CFBundleName</key><string>Lit</string>",
         "Lit"},
        {"CFBundleName", "<key>CFBundleName</key><string>名字</string>", "名字"},
        {"CFBundleName", "<key>CFBundleName</key>\xE3\x80\x80<string>Wide</string>", "Wide"},  // ideographic space
        // Metacharacters in the key are literal.
        {"A.B", "<key>AxB</key><string>no</string><key>A.B</key><string>yes</string>", "yes"},
        {"CFBundleName", "<key>CFBundleName</key><string>unterminated", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LocalWorkspaceEngine::extractPlistString(c.key, c.text), c.expected);
    }
}

TEST(ScriptPatterns, LongUnmatchedInputEndsQuickly) {
    // Many near-misses: a backtracking engine over this would take quadratic time or blow its stack.
    std::string script;
    // Each of the 200000 repeats begins all three patterns and completes none: no closing brace,
    // no ".app" and no "</string>". At 66 bytes a repeat the input is about 13 MB.
    for (int i = 0; i < 200000; ++i) script += "VERSION=\"${VERSION:-1.2 dist/aaaa <key>CFBundleName</key><string>x";
    EXPECT_EQ(matchVersionDefault(script), std::nullopt);
    EXPECT_EQ(matchDistAppName(script), std::nullopt);
    EXPECT_EQ(LocalWorkspaceEngine::extractPlistString("CFBundleName", script), std::nullopt);
}

}  // namespace
}  // namespace orvane::devengine
