// The updater key, the core's update documents and the release document.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater/cycle/update_reports.hpp"
#include "updater/release/endpoint.hpp"
#include "updater/release/release_document.hpp"
#include "updater/release/update_address.hpp"
#include "updater/updater_config.hpp"

namespace tolvek {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(UpdaterKey, OnlyARealKeyCounts) {
  const struct {
    nlohmann::json plugins;
    bool present;
  } cases[] = {
      {{{"updater", {{"pubkey", "RWQf6LRCGA9i53mlYecO4IzT51TGPpvWucNSCh1CBM0QTaLn73Y7GFO3"}}}}, true},
      {{{"updater", {{"pubkey", std::string(kUpdaterKeyPlaceholder)}}}}, false},
      // Only the exact placeholder stands for no key.
      {{{"updater", {{"pubkey", " " + std::string(kUpdaterKeyPlaceholder)}}}}, true},
      {{{"updater", {{"pubkey", "   "}}}}, false},
      {{{"updater", {{"pubkey", ""}}}}, false},
      // No-break space, ideographic space and a line break are white space too.
      {{{"updater", {{"pubkey", "\u00a0\u3000\n"}}}}, false},
      {{{"updater", {{"pubkey", 42}}}}, false},
      {{{"updater", {{"endpoints", nlohmann::json::array()}}}}, false},
      {{{"updater", "RWQ"}}, false},
      {nlohmann::json::object(), false},
      {nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(updater_key_present(c.plugins), c.present) << c.plugins.dump();
}

TEST(UpdaterKey, ThisBuildCarriesItsSettings) {
  const auto config = built_in_updater_config();
  const auto plugins = plugin_settings(config);
  EXPECT_EQ(plugins["updater"]["pubkey"], config.pubkey);
  EXPECT_EQ(plugins["updater"]["windows"]["installMode"], "passive");
  EXPECT_THAT(config.endpoint_template,
              HasSubstr("?version={{current_version}}&target={{target}}&arch={{arch}}"));
  EXPECT_EQ(config.current_version, "0.1.0");
}

TEST(EndpointDocument, ReadsTheCoresAnswer) {
  const struct {
    const char* body;
    std::optional<Endpoint> endpoint;
    const char* error;
  } cases[] = {
      {R"({"url": "https://u.example/a"})", Endpoint{"https://u.example/a", std::nullopt}, ""},
      {R"({"url": "https://u.example/a", "token": null})", Endpoint{"https://u.example/a", std::nullopt}, ""},
      {R"({"token": "", "url": "https://u.example/a"})", Endpoint{"https://u.example/a", ""}, ""},
      {R"({"url": "https://u.example/a", "channel": 3})", Endpoint{"https://u.example/a", std::nullopt}, ""},
      {R"(["https://u.example/a", null])", Endpoint{"https://u.example/a", std::nullopt}, ""},
      {R"(["https://u.example/a", "t"])", Endpoint{"https://u.example/a", "t"}, ""},
      {R"(["https://u.example/a"])", std::nullopt,
       "invalid length 1, expected struct Endpoint with 2 elements"},
      {R"({"token": "t"})", std::nullopt, "missing field `url`"},
      {R"({"url": "a", "url": "b"})", std::nullopt, "duplicate field `url`"},
      {R"({"url": null})", std::nullopt, "invalid type: null"},
      {R"("https://u.example/a")", std::nullopt, "expected struct Endpoint"},
  };
  for (const auto& c : cases) {
    const auto read = read_json<Endpoint>(c.body);
    if (c.endpoint) {
      ASSERT_TRUE(read.ok()) << c.body << ": " << read.error();
      EXPECT_EQ(read.value(), *c.endpoint) << c.body;
    } else {
      ASSERT_FALSE(read.ok()) << c.body;
      EXPECT_THAT(read.error(), HasSubstr(c.error)) << c.body;
    }
  }
}

TEST(GoDocument, AbsentMeansKeep) {
  const struct {
    const char* body;
    std::optional<bool> install;
  } cases[] = {
      {"{}", false},
      {R"({"install": true, "later": 1})", true},
      {R"({"install": false})", false},
      {"[]", false},
      {"[true]", true},
      {R"({"install": true, "install": false})", std::nullopt},
      {R"({"install": null})", std::nullopt},
      {R"({"install": "yes"})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto read = read_json<Go>(c.body);
    ASSERT_EQ(read.ok(), c.install.has_value()) << c.body;
    if (c.install) {
      EXPECT_EQ(read.value().install, *c.install) << c.body;
    }
  }
}

TEST(UpdateAddress, OnlyHttpsAbsoluteAddresses) {
  EXPECT_EQ(secure_endpoint("https://u.example/latest.json").value(), "https://u.example/latest.json");
  for (const char* url :
       {"http://u.example/latest.json", "ftp://u.example/x", "file:///etc/passwd", "httpss://u.example/"}) {
    const auto secure = secure_endpoint(url);
    ASSERT_FALSE(secure.ok()) << url;
    EXPECT_EQ(secure.error(), kInsecureEndpointText) << url;
  }
  for (const char* url : {"", "latest.json", "/latest.json", "https://"}) {
    const auto parsed = parse_absolute_url(url);
    ASSERT_FALSE(parsed.ok()) << url;
    EXPECT_THAT(parsed.error(), StartsWith("invalid update address: ")) << url;
  }
}

TEST(UpdateAddress, TheInstallersAddressHasItsOwnTexts) {
  EXPECT_EQ(secure_installer_address("https://u.example/setup.exe").value(), "https://u.example/setup.exe");
  const auto plain = secure_installer_address("http://u.example/setup.exe");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), kInsecureInstallerText);
  const auto relative = secure_installer_address("setup.exe");
  ASSERT_FALSE(relative.ok());
  EXPECT_THAT(relative.error(), StartsWith("invalid installer address: "));
}

TEST(UpdateAddress, ShownWithoutCredentials) {
  const struct {
    const char* url;
    const char* shown;
  } cases[] = {
      {"https://u.example/latest.json", "https://u.example/latest.json"},
      {"https://me:secret@u.example:8443/a?b=1", "https://u.example:8443/a?b=1"},
      {"https://me@u.example/a", "https://u.example/a"},
      {"https://:secret@u.example/a", "https://u.example/a"},
      {"https://me:secret;opts@u.example/a", "https://u.example/a"},
      {"not an address", "(an unreadable address)"},
  };
  for (const auto& c : cases) EXPECT_EQ(address_for_text(c.url), c.shown) << c.url;
}

TEST(UpdateAddress, FillsInThePlaceholders) {
  UpdaterBuildConfig config;
  config.current_version = "0.1.0";
  config.target = "windows";
  config.arch = "x86_64";
  const auto parsed = parse_absolute_url(
      "https://u.example/{{target}}/latest.json?version={{current_version}}&arch={{arch}}");
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(with_placeholders(parsed.value(), config),
            "https://u.example/windows/latest.json?version=0.1.0&arch=x86_64");
}

TEST(UpdateAddress, ATokenMustBeAValidHeaderValue) {
  EXPECT_EQ(bearer_header("abc.def").value(), "Authorization: Bearer abc.def");
  EXPECT_EQ(bearer_header("").value(), "Authorization: Bearer ");
  EXPECT_EQ(bearer_header("a\tb").value(), "Authorization: Bearer a\tb");
  for (const char* token : {"abc\ndef", "abc\r\nX-Other: 1", "a\x01", "a\x7f"}) {
    const auto header = bearer_header(token);
    ASSERT_FALSE(header.ok());
    EXPECT_EQ(header.error(), kBadHeaderValueText);
  }
}

TEST(ReleaseDocument, OffersOnlyNewerReleases) {
  const auto current = *parse_version("0.1.0");
  const auto offer = [&](const std::string& text) {
    return newer_release({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, current);
  };
  const auto release = [](const std::string& version) {
    return R"({"version": ")" + version + R"(", "url": "https://d.example/s.exe", "signature": "s"})";
  };
  for (const char* newer : {"0.1.1", "0.2.0", "v1.0.0", "0.1.0.1", "0.10.0"}) {
    const auto found = offer(release(newer));
    ASSERT_TRUE(found.ok()) << newer;
    ASSERT_TRUE(found.value().has_value()) << newer;
    EXPECT_EQ(found.value()->version, newer);
  }
  for (const char* same_or_older : {"0.1.0", "0.1", "0.0.9", "v0.1.0"}) {
    const auto found = offer(release(same_or_older));
    ASSERT_TRUE(found.ok()) << same_or_older;
    EXPECT_FALSE(found.value().has_value()) << same_or_older;
  }
  for (const std::string& bad : {release("0.2.0-beta"), release(""), release("1..2"), release("1.2.3.4.5"),
                                 std::string(R"({"version": "0.2.0", "url": "https://d.example/s.exe"})"),
                                 std::string("<html>not found</html>"), std::string("")}) {
    const auto found = offer(bad);
    ASSERT_FALSE(found.ok()) << bad;
    EXPECT_EQ(found.error(), kBadReleaseText) << bad;
  }
}

}  // namespace
}  // namespace tolvek
