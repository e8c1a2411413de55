#include <gtest/gtest.h>

#include <regex>

#include "backend/Backend.h"
#include "backend/ChildProcess.h"
#include "core/Url.h"
#include "core/Utf8.h"

namespace brivok {
namespace {

// Codes and signals are checked on real processes; a failed wait has no status to read.
TEST(Token, ThirtyTwoUpperCaseHexDigitsAndFreshEachTime) {
  const auto a = Backend::makeToken();
  EXPECT_TRUE(std::regex_match(a, std::regex("[0-9A-F]{32}"))) << a;
  EXPECT_NE(a, Backend::makeToken());
}

TEST(ChildEnvironment, ReplacesAndExtendsAsPromised) {
  auto env = backendEnvironment({{"PYTHONPATH", "/elsewhere"},
                                 {"PATH", "/x:/y"},
                                 {"LANG", "C.UTF-8"},
                                 {"BRIVOK_DESKTOP_TOKEN", "stale"},
                                 {"DESKTOP_STARTUP_ID", "launcher-1"},
                                 {"XDG_ACTIVATION_TOKEN", "launcher-2"}},
                                "/res", "/home/u", "TOKEN", 77);
  // What a real child sees is checked on one; here, what the shell must not pass on.
  EXPECT_EQ(env["BRIVOK_DESKTOP_TOKEN"], "TOKEN");  // never an inherited one
  EXPECT_EQ(env["LANG"], "C.UTF-8");
  EXPECT_FALSE(env.count("DESKTOP_STARTUP_ID") || env.count("XDG_ACTIVATION_TOKEN"));
  // The user's own tools come before what the shell inherited, which stays last.
  const auto path = env["PATH"];
  EXPECT_NE(path.find(":/usr/bin:"), std::string::npos);
  EXPECT_EQ(path.substr(path.find(":/home/u/.local/bin:")), ":/home/u/.local/bin:/x:/y");
  const auto bare = backendEnvironment({}, "/res", "/h", "T", 1)["PATH"];
  EXPECT_EQ(bare.substr(bare.find(":/h/")), ":/h/.local/bin:");  // none inherited: empty last
}

TEST(UrlParsing, StrictAbsoluteAddresses) {
  auto u = Url::parse("https://user@Example.com:8443/a?b#c");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "Example.com");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(Url::parse("HTTPS://x/")->scheme, "HTTPS");
  EXPECT_TRUE(Url::parse("mailto:someone@example.com"));
  for (const char* bad : {"", "no scheme", "1http://x/", "http://x:port/", "http://x/%zz",
                          "http://a b/", "http://x:99999/", "://x"}) {
    EXPECT_FALSE(Url::parse(bad)) << bad;
  }
  // As browsers take them: characters an address may not hold are encoded after the host, not
  // in it.
  EXPECT_EQ(Url::parse("https://a.example/p{1}?q={x}|y^`&z=\"<>\"#f|")->text,
            "https://a.example/p%7B1%7D?q=%7Bx%7D%7Cy%5E%60&z=%22%3C%3E%22#f%7C");
  EXPECT_EQ(Url::parse("http://127.0.0.1:8/caf\xC3\xA9")->text, "http://127.0.0.1:8/caf%C3%A9");
  EXPECT_FALSE(Url::parse("https://a{b}.example/"));
  // One test of the web's schemes, as written or in any case.
  const struct {
    const char* scheme;
    WebScheme written, anyCase;
  } schemes[] = {
      {"http", WebScheme::Http, WebScheme::Http},   {"https", WebScheme::Https, WebScheme::Https},
      {"HTTPS", WebScheme::None, WebScheme::Https}, {"Http", WebScheme::None, WebScheme::Http},
      {"ftp", WebScheme::None, WebScheme::None},    {"", WebScheme::None, WebScheme::None},
      {"https2", WebScheme::None, WebScheme::None},
  };
  for (const auto& c : schemes) {
    EXPECT_EQ(webScheme(c.scheme), c.written) << c.scheme;
    EXPECT_EQ(webScheme(c.scheme, SchemeCase::AnyCase), c.anyCase) << c.scheme;
  }
  // Credentials never leave in an address the shell reports.
  const struct {
    const char* url;
    const char* without;
  } userinfo[] = {
      {"http://u:p@127.0.0.1:8/x?a@b", "http://127.0.0.1:8/x?a@b"},
      {"https://a%40b:p%3Aq@host/", "https://host/"},
      {"https://@host/", "https://host/"},
      {"https://host/path@x", "https://host/path@x"},
      {"mailto:a@b.example", "mailto:a@b.example"},
      {"not a url@x", "not a url@x"},
  };
  for (const auto& c : userinfo) EXPECT_EQ(withoutUserinfo(c.url), c.without) << c.url;
  for (const char* ip : {"127.0.0.1", "127.0.0.2", "0.0.2", "a.0.0.2", "[::1]", "10"})
    EXPECT_TRUE(isIpAddress(ip)) << ip;
  for (const char* name : {"example.com", "localhost", "1.example", "", "a.b1"})
    EXPECT_FALSE(isIpAddress(name)) << name;
}

TEST(Utf8, ValidityAndCounting) {
  EXPECT_TRUE(isValidUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
  EXPECT_FALSE(isValidUtf8("\xC3"));
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // a surrogate half
  EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_EQ(codePointCount("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(offsetOfLastCodePoints("a\xC3\xA9\xF0\x9F\x98\x80", 2), 1u);
}

}  // namespace
}  // namespace brivok
