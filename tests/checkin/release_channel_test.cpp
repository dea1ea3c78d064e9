/*
 * Checks how a configuration is sorted into Production, Development or NotRelease and which
 * download address follows from that. The decision itself is tested on small made-up
 * configurations; the built-in one then goes through the same function, and through a second one
 * that also depends on the kind of build. The last test ties channels to addresses: Production has
 * to lead to the configured updater endpoint, and NotRelease to no address.
 */
#include "checkin/release_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkin/checkin.hpp"
#include "config/app_config.hpp"

namespace {

using rara::Json;
using rara::checkin::ReleaseChannel;

// Sets only the two members the decision is tested on and leaves the rest of the configuration at
// its defaults.
rara::config::AppConfig with(Json plugins, std::string identifier = "com.zuna.rara") {
  rara::config::AppConfig config;
  config.identifier = std::move(identifier);
  config.plugins = std::move(plugins);
  return config;
}

// Takes the key as Json, not as a string, so that the table can also pass a number, a list or
// null.
Json updater_with_key(Json key) { return Json{{"updater", Json{{"pubkey", std::move(key)}}}}; }

TEST(ReleaseChannel, DecidesFromTheUpdaterKeyAndTheIdentifier) {
  struct Case {
    const char* what;
    Json plugins;
    std::string identifier;
    ReleaseChannel expected;
  };
  // The key has to be a string that is not blank after trimming, Unicode spaces included, and not
  // a placeholder, meaning that it begins and ends with two underscores. The two pairs may
  // overlap, so "__" and "___" count as placeholders, while "_" and "__PUBKEY" are ordinary keys.
  // With a usable key, ".dev" anywhere in the identifier gives Development, which is why
  // "com.zuna.devices" matches; capitals do not. Apart from the key, the updater's members may
  // hold anything.
  const std::vector<Case> cases = {
      {"no plugins", Json::object(), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"plugins not an object", Json::array(), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"no updater entry", Json{{"shell", Json::object()}}, "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"updater key differs in case", Json{{"Updater", Json{{"pubkey", "k"}}}}, "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"updater is a string", Json{{"updater", "pubkey"}}, "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"no pubkey member", Json{{"updater", Json{{"endpoints", Json::array()}}}}, "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"pubkey a number", updater_with_key(42), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"pubkey a list", updater_with_key(Json::array({"k"})), "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"pubkey null", updater_with_key(nullptr), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"pubkey blank", updater_with_key(" \n\t\r\n "), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"pubkey only Unicode spaces", updater_with_key("\u3000\u00a0"), "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"placeholder", updater_with_key("__PUBKEY__"), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"placeholder with a trailing space", updater_with_key("__PUBKEY__ "), "com.zuna.rara",
       ReleaseChannel::NotRelease},
      {"two underscores", updater_with_key("__"), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"three underscores", updater_with_key("___"), "com.zuna.rara", ReleaseChannel::NotRelease},
      {"leading pair only", updater_with_key("__PUBKEY"), "com.zuna.rara",
       ReleaseChannel::Production},
      {"one underscore", updater_with_key("_"), "com.zuna.rara", ReleaseChannel::Production},
      {"one character", updater_with_key("k"), "com.zuna.rara", ReleaseChannel::Production},
      {"dev segment at the end", updater_with_key("k"), "com.zuna.rara.dev",
       ReleaseChannel::Development},
      {"segment beginning with dev", updater_with_key("k"), "com.zuna.devices",
       ReleaseChannel::Development},
      {"Dev in capitals", updater_with_key("k"), "com.zuna.rara.Dev", ReleaseChannel::Production},
      {"other updater members play no part",
       Json{{"updater", Json{{"pubkey", "k"}, {"endpoints", 7}, {"extra", nullptr}}}},
       "com.zuna.rara", ReleaseChannel::Production},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rara::checkin::release_channel(with(c.plugins, c.identifier)), c.expected) << c.what;
  }
}

TEST(ReleaseChannel, BuiltInConfigurationIsProductionButOnlyReleaseBuildsCheckIn) {
  const auto& config = rara::config::app_config();
  EXPECT_EQ(rara::checkin::release_channel(config), ReleaseChannel::Production);
  // The expected value follows the build under test, so this passes in both kinds: a release build
  // keeps the channel of the configuration, any other build turns it into NotRelease.
  EXPECT_EQ(rara::checkin::build_release_channel(config), rara::checkin::is_release_build()
                                                              ? ReleaseChannel::Production
                                                              : ReleaseChannel::NotRelease);
}

TEST(ReleaseChannel, ProductionCheckInAddressIsTheConfiguredUpdaterEndpoint) {
  auto base = rara::checkin::download_base_url(ReleaseChannel::Production);
  ASSERT_TRUE(base);
  auto endpoints = rara::config::app_config().updater().endpoints;
  ASSERT_EQ(endpoints.size(), 1u);
  // The base address and the updater endpoint are obtained separately; this comparison fails as
  // soon as one of them is changed without the other.
  EXPECT_EQ(rara::checkin::checkin_url(*base), endpoints[0]);

  auto dev = rara::checkin::download_base_url(ReleaseChannel::Development);
  ASSERT_TRUE(dev);
  EXPECT_TRUE(dev->starts_with("https://"));
  // A development installation must not check in at the production address.
  EXPECT_NE(*dev, *base);
  // NotRelease yields an empty result, so a caller has to test for an address before using it.
  EXPECT_FALSE(rara::checkin::download_base_url(ReleaseChannel::NotRelease));
}

}  // namespace
