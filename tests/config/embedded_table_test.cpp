// The asset table generated from the built web interface.
#include <sodium.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "config/app_context.hpp"
#include "config/asset_server.hpp"
#include "config/policy_parse.hpp"

namespace rara::config {
namespace {

using ::testing::HasSubstr;

// Computes the expected policy source independently of the generated table. The encoded length
// from libsodium includes the terminating zero, so the buffer can be turned into a string
// directly.
std::string sha256_source(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// The size is tested first because the unsigned subtraction would wrap for a text shorter than the
// suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

class EmbeddedTable : public ::testing::Test {
 protected:
  // Must be declared before provider: members are initialised in this order, and provider refers
  // to an object reached through context.
  AppContext context = build_app_context(embedded_asset_table());
  const AssetProvider& provider = *context.assets;
};

TEST_F(EmbeddedTable, EveryFileDecodesAndThePageDocumentComesFirst) {
  const auto entries = provider.iterate();
  // Stops the test on a short table, since front() below needs at least one entry.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries.front().path, "/index.html");
  for (const EmbeddedAsset& e : entries) {
    EXPECT_EQ(e.path.front(), '/');
    const auto decoded = provider.get(e.path);
    ASSERT_TRUE(decoded) << e.path;
    EXPECT_FALSE(decoded->empty()) << e.path;
  }
  // These names are written out, so a rebuilt web interface with other file names needs them
  // changed here and in the page and style sheet tests below.
  for (std::string_view pinned :
       {"/assets/main-2japz1u6.css", "/assets/i18n-DWU57Mve.js", "/assets/main-bWNdnRBB.js"}) {
    EXPECT_TRUE(provider.contains(pinned)) << pinned;
  }
}

TEST_F(EmbeddedTable, ScriptHashesAreSha256OfTheDecodedScriptsInPathOrder) {
  std::vector<std::string> scripts;
  for (const EmbeddedAsset& e : provider.iterate()) {
    if (ends_with(e.path, ".js")) scripts.emplace_back(e.path);
  }
  // Hashes are matched to scripts by index, so the scripts are put in path order first instead of
  // relying on the order of the table.
  std::sort(scripts.begin(), scripts.end());
  const auto hashes = provider.csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    EXPECT_EQ(hashes[i].kind, CspHashKind::Script);
    // The 32 digest bytes become 44 base64 characters; with the 7 of "sha256-" and two quotes that
    // makes 53.
    EXPECT_EQ(hashes[i].text.size(), 53u);
    // The hash covers the decoded script, because a browser hashes the content it receives and not
    // the compressed form in the table.
    EXPECT_EQ(hashes[i].text, sha256_source(*provider.get(scripts[i]))) << scripts[i];
  }
}

TEST_F(EmbeddedTable, PageDocumentNonceMatchesThePolicy) {
  const AssetResponse r = serve(provider, "/");
  ASSERT_EQ(r.status, 200);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.body, m, std::regex("<style nonce=\"([0-9]+)\">")));
  const std::string nonce = m[1];
  // The nonce is plain decimal without leading zeros, so the page and the policy can be compared
  // as text.
  EXPECT_TRUE(nonce == "0" || nonce.front() != '0');
  const auto policy = testing::parse_policy(r.header("Content-Security-Policy").value());
  EXPECT_EQ(policy.size(), 9u);
  const auto& style = policy.at("style-src");
  EXPECT_EQ(std::count_if(style.begin(), style.end(),
                          [](const std::string& s) { return s.starts_with("'nonce-"); }),
            1);
  EXPECT_EQ(style.back(), "'nonce-" + nonce + "'");
  // The 1 stands for 'self'; the rest must be hashes, so a script nonce would make the count too
  // high.
  EXPECT_EQ(policy.at("script-src").size(), 1 + provider.csp_hashes("/index.html").size());
  // The document differs from the stored one only in the nonce value.
  std::string stored = *provider.get("/index.html");
  // Replaces one occurrence, which is enough for a page with a single token. Without a token, find
  // gives npos and replace throws, failing the test.
  stored.replace(stored.find(kStyleNonceToken), kStyleNonceToken.size(), nonce);
  EXPECT_EQ(r.body, stored);
}

TEST_F(EmbeddedTable, PageDocumentHasTheExpectedShapeAndNoInlineScript) {
  const std::string page = *provider.get("/index.html");
  EXPECT_THAT(page, HasSubstr("<html lang=\"en\" dir=\"ltr\">"));
  EXPECT_THAT(page, HasSubstr("<title>zuna Meetings</title>"));
  EXPECT_THAT(page,
              HasSubstr("<script type=\"module\" crossorigin src=\"/assets/main-bWNdnRBB.js\">"));
  EXPECT_THAT(
      page,
      HasSubstr("<link rel=\"modulepreload\" crossorigin href=\"/assets/i18n-DWU57Mve.js\">"));
  EXPECT_THAT(
      page, HasSubstr("<link rel=\"stylesheet\" crossorigin href=\"/assets/main-2japz1u6.css\">"));
  EXPECT_THAT(page, HasSubstr("<div id=\"root\"></div>"));
  // The lookahead rejects a script tag that has src= before its closing bracket, so a match means
  // a script written into the page. The policy lists hashes for the .js files, and such a script
  // would not be among them.
  const std::regex inline_script("<script(?![^>]*\\bsrc=)[^>]*>");
  EXPECT_FALSE(std::regex_search(page, inline_script));
}

TEST_F(EmbeddedTable, StyleSheetIsServedAsCss) {
  const AssetResponse r = serve(provider, "/assets/main-2japz1u6.css");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type(), "text/css");
  EXPECT_EQ(r.body, *provider.get("/assets/main-2japz1u6.css"));
  EXPECT_FALSE(r.header("Content-Security-Policy"));
}

}  // namespace
}  // namespace rara::config
