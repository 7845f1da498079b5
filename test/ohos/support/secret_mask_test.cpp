// What the masks of logged texts replace, mode by mode, as a table: each text, the mode,
// and the text as a log may show it. The module's lines, the FFmpeg lines it forwards and
// the stand-in core's echo all mask through these functions.
#include <gtest/gtest.h>

#include <string>

#include "utils/text/secret_mask.h"

namespace {

struct Masking {
  const char *name;
  int mode;
  std::string text;
  std::string shown;
};

void PrintTo(const Masking &m, std::ostream *os) { *os << m.name; }

std::string maskAll(const std::string &text, int mode) {
  std::string out(dax_secret_mask(text.data(), text.size(), mode, nullptr, 0), '\0');
  EXPECT_EQ(dax_secret_mask(text.data(), text.size(), mode, &out[0], out.size() + 1), out.size());
  return out;
}

class SecretMaskTest : public testing::TestWithParam<Masking> {};

TEST_P(SecretMaskTest, ReplacesOnlyTheSecrets) {
  EXPECT_EQ(maskAll(GetParam().text, GetParam().mode), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, SecretMaskTest,
    testing::Values(
        // One url.
        Masking{"UrlPassword", DAX_SECRET_URL, "rtmp://user:s3cret@live:1935/app", "rtmp://user:***@live:1935/app"},
        Masking{"UrlLastAt", DAX_SECRET_URL, "https://a:b@c@host/x?y=1", "https://a:***@host/x?y=1"},
        Masking{"UrlNestedInQuery", DAX_SECRET_URL, "http://h/v.mp4?next=rtsp://bob:PW@cam/",
                "http://h/v.mp4?next=rtsp://bob:***@cam/"},
        Masking{"UrlBothPasswords", DAX_SECRET_URL, "http://u:p@h/?next=rtsp://bob:PW@cam",
                "http://u:***@h/?next=rtsp://bob:***@cam"},
        Masking{"UrlPasswordWithBlank", DAX_SECRET_URL, "http://u:p w@h/", "http://u:***@h/"},
        Masking{"UrlWithoutScheme", DAX_SECRET_URL, "http://h/v.mp4?auth=a:b@c", "http://h/v.mp4?auth=a:b@c"},
        Masking{"UrlUserOnly", DAX_SECRET_URL, "http://user@host/v.mp4", "http://user@host/v.mp4"},
        Masking{"UrlHeadersAreText", DAX_SECRET_URL, "Cookie: a=b", "Cookie: a=b"},
        // Log lines and header lists.
        Masking{"LineUrlEndsAtItsAuthority", DAX_SECRET_LINE, "Opening 'rtsp://u:p@cam' as a@b",
                "Opening 'rtsp://u:***@cam' as a@b"},
        Masking{"LineNestedUrl", DAX_SECRET_LINE, "Opening 'http://h/v?next=rtsp://bob:PW@cam/' for reading",
                "Opening 'http://h/v?next=rtsp://bob:***@cam/' for reading"},
        Masking{"LineProxyUrl", DAX_SECRET_LINE, "http://proxy-user:pr0xy@10.0.0.1:3128",
                "http://proxy-user:***@10.0.0.1:3128"},
        Masking{"HeadersLowerCase", DAX_SECRET_LINE, "authorization: Bearer t0ken\r\nX-Trace: 7\r\n",
                "authorization: Bearer ***\r\nX-Trace: 7\r\n"},
        Masking{"HeadersCookie", DAX_SECRET_LINE, "X-A: 1\r\nCookie: sid=abc; theme=dark\r\n",
                "X-A: 1\r\nCookie: ***\r\n"},
        Masking{"HeadersCookieAnyCase", DAX_SECRET_LINE, "COOKIE:sid=abc", "COOKIE:***"},
        Masking{"HeadersSetCookie", DAX_SECRET_LINE, "Set-Cookie: sid=abc; path=/; HttpOnly\n", "Set-Cookie: ***\n"},
        Masking{"HeadersProxyAuthorization", DAX_SECRET_LINE, "Proxy-Authorization: Basic dXM6cHc=\r\n",
                "Proxy-Authorization: Basic ***\r\n"},
        Masking{"RequestLine", DAX_SECRET_LINE,
                "request: GET / HTTP/1.1\r\nCookie: sid=abc\r\nAuthorization: Basic eA==\r\nHost: h\r\n",
                "request: GET / HTTP/1.1\r\nCookie: ***\r\nAuthorization: Basic ***\r\nHost: h\r\n"},
        Masking{"QuotedSetCookie", DAX_SECRET_LINE, "header='set-cookie: a=b'\n", "header='set-cookie: ***'\n"},
        Masking{"ProseCookie", DAX_SECRET_LINE, "no cookie: none sent\n", "no cookie: none sent\n"},
        Masking{"CookiesOptionNameIsNoHeader", DAX_SECRET_LINE, "cookies: a=b", "cookies: a=b"},
        Masking{"EmptyCookie", DAX_SECRET_LINE, "Cookie:\r\nHost: h", "Cookie:\r\nHost: h"},
        // A value that is a secret as a whole.
        Masking{"Whole", DAX_SECRET_WHOLE, "sid=abc; path=/\nuid=7; path=/", "***"},
        Masking{"WholeEmpty", DAX_SECRET_WHOLE, "", ""}),
    [](const testing::TestParamInfo<Masking> &info) { return std::string(info.param.name); });

TEST(SecretMaskOption, OnlyTheCookiesOptionIsASecretAsAWhole) {
  EXPECT_EQ(dax_secret_option_mode("cookies"), DAX_SECRET_WHOLE);
  for (const char *name : {"headers", "http_proxy", "user_agent", "Cookies", "", static_cast<const char *>(nullptr)})
    EXPECT_EQ(dax_secret_option_mode(name), DAX_SECRET_LINE) << (name == nullptr ? "null" : name);
}

TEST(SecretMaskBuffer, CutsLikeSnprintfAndCountsTheWhole) {
  const std::string text = "http://u:password@h/";
  const std::string shown = "http://u:***@h/";
  for (size_t size : {size_t(0), size_t(1), size_t(5), size_t(10), size_t(11), shown.size(), shown.size() + 1}) {
    std::string out(size + 1, '#');
    EXPECT_EQ(dax_secret_mask(text.data(), text.size(), DAX_SECRET_URL, &out[0], size), shown.size()) << size;
    if (size == 0) {
      EXPECT_EQ(out[0], '#');
      continue;
    }
    EXPECT_EQ(std::string(out.c_str()), shown.substr(0, size - 1)) << size;
    EXPECT_EQ(out[size], '#') << "wrote past the buffer at " << size;
  }
}

}  // namespace
