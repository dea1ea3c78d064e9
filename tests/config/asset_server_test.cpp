// Serving requests of the page origin from small fixture tables.
#include "config/asset_server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "config/brotli_fixture.hpp"
#include "config/policy_parse.hpp"
#include "core/log.hpp"

namespace rara::config {
namespace {

using ::testing::ElementsAre;
using testing::FixtureTable;
using ::testing::HasSubstr;

// The style element carries the nonce token, so a served page, which has a number there, can be
// told from the stored one.
constexpr std::string_view kPage =
    "<!doctype html><style nonce=\"__ZUNA_STYLE_NONCE__\">body{}</style><div id=\"root\"></div>";

// Yields first, first + 1 and so on. The counter lives in the lambda's own capture, hence mutable,
// so each call of counting_nonces starts a separate sequence and tests can write the expected
// nonces as literals.
NonceSource counting_nonces(std::uint64_t first) {
  return [next = first]() mutable -> std::optional<std::uint64_t> { return next++; };
}

TEST(CandidatePaths, RootAndUnknownPathsEndAtThePageDocument) {
  struct Case {
    std::string request;
    std::vector<std::string> expected;
  };
  // The vectors are compared in order: the path itself, then with ".html", then with
  // "/index.html", and at last the page document. "/docs/" drops its final slash before a suffix
  // is added, giving "/docs.html", and "assets/x.js" gains a leading slash. A request for
  // "/index.html" has that path first, so it is not added again at the end.
  const std::vector<Case> cases = {
      {"/", {"/", "/index.html"}},
      {"", {"/", "/index.html"}},
      {"/index.html", {"/index.html", "/index.html.html", "/index.html/index.html"}},
      {"/settings", {"/settings", "/settings.html", "/settings/index.html", "/index.html"}},
      {"/docs/", {"/docs/", "/docs.html", "/docs/index.html", "/index.html"}},
      {"assets/x.js",
       {"/assets/x.js", "/assets/x.js.html", "/assets/x.js/index.html", "/index.html"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(candidate_paths(c.request), c.expected) << c.request;
  }
}

TEST(MimeType, ByExtension) {
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/main.js"), "text/javascript");
  EXPECT_EQ(mime_type_for("/assets/main.css"), "text/css");
  EXPECT_EQ(mime_type_for("/logo.svg"), "image/svg+xml");
  // A path without an extension falls back to the generic binary type.
  EXPECT_EQ(mime_type_for("/blob"), "application/octet-stream");
  EXPECT_EQ(mime_type_for("/x.json"), "application/json");
}

class ServeFixture : public ::testing::Test {
 protected:
  // "/about.html" and "/guide/index.html" are there to be found by shorter request paths. The two
  // script hashes are added in the order in which the policy test expects them.
  ServeFixture() {
    files.add("/index.html", kPage)
        .add("/about.html", "<p>about</p>")
        .add("/guide/index.html", "<p>guide</p>")
        .add("/assets/app.js", "export {}")
        .add("/assets/app.css", "body{color:red}")
        .add_hash(CspHashKind::Script, "'sha256-AAA='")
        .add_hash(CspHashKind::Script, "'sha256-BBB='");
  }
  // Owns the bytes behind the table, so it must outlive the provider. As a member of the fixture
  // it outlasts the providers that are local to the test bodies.
  FixtureTable files;
};

TEST_F(ServeFixture, RootAndUnknownPathsServeThePageDocumentWithPolicy) {
  AssetProvider provider(files.table());
  // The source is made anew on each pass, and the page has one token, so the nonce is 7 for every
  // path.
  for (std::string_view path : {"/", "/index.html", "/settings", "/settings/", "/a/b/c", ""}) {
    const AssetResponse r = serve(provider, path, counting_nonces(7));
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type(), "text/html") << path;
    EXPECT_THAT(r.body, HasSubstr("<style nonce=\"7\">")) << path;
    EXPECT_THAT(r.header("Content-Security-Policy").value_or(""), HasSubstr("'nonce-7'")) << path;
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::string(kPageOrigin)) << path;
  }
}

TEST_F(ServeFixture, PagesAreFoundWithoutTheirExtensionOrIndex) {
  AssetProvider provider(files.table());
  const AssetResponse about = serve(provider, "/about", counting_nonces(1));
  EXPECT_EQ(about.body, "<p>about</p>");
  EXPECT_EQ(about.content_type(), "text/html");
  EXPECT_TRUE(about.header("Content-Security-Policy").has_value());
  EXPECT_EQ(serve(provider, "/guide/", counting_nonces(1)).body, "<p>guide</p>");
  // Neither "/guide" nor "/guide.html" is in the table, so the lookup goes on to
  // "/guide/index.html" before it would reach the page document.
  EXPECT_EQ(serve(provider, "/guide", counting_nonces(1)).body, "<p>guide</p>");
}

TEST_F(ServeFixture, ScriptsAndStylesHaveTheirTypeAndNoPolicy) {
  AssetProvider provider(files.table());
  const AssetResponse js = serve(provider, "/assets/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.content_type(), "text/javascript");
  EXPECT_EQ(js.body, "export {}");
  // The policy goes out with the HTML answers; a script or style sheet gets the origin header
  // without it.
  EXPECT_FALSE(js.header("Content-Security-Policy"));
  const AssetResponse css = serve(provider, "/assets/app.css");
  EXPECT_EQ(css.content_type(), "text/css");
  EXPECT_EQ(css.body, "body{color:red}");
  EXPECT_FALSE(css.header("Content-Security-Policy"));
  // The lower-case name finds the same header, so the lookup ignores case.
  EXPECT_EQ(css.header("access-control-allow-origin"), std::string(kPageOrigin));
}

TEST_F(ServeFixture, PolicyKeepsEveryDirectiveAndAddsHashesAndNonce) {
  AssetProvider provider(files.table());
  const AssetResponse r = serve(provider, "/index.html", counting_nonces(42));
  // value() throws if the header is absent, which fails the test here instead of parsing an empty
  // policy.
  const auto policy = testing::parse_policy(r.header("Content-Security-Policy").value());
  const auto original = testing::parse_policy(std::string(kContentSecurityPolicy));
  ASSERT_EQ(policy.size(), 9u);
  for (const auto& [name, sources] : original) {
    // Serving adds sources to these two, so they are compared in full below; the others must come
    // through unchanged.
    if (name == "script-src" || name == "style-src") continue;
    EXPECT_EQ(policy.at(name), sources) << name;
  }
  // Sources from the fixed policy stay in front and the hashes follow in table order. The page has
  // no script token, so no script nonce appears.
  EXPECT_THAT(policy.at("script-src"), ElementsAre("'self'", "'sha256-AAA='", "'sha256-BBB='"));
  EXPECT_THAT(policy.at("style-src"), ElementsAre("'self'", "'unsafe-inline'", "'nonce-42'"));
}

TEST(Serve, EveryTokenGetsItsOwnNonceAndScriptNoncesPrecedeHashes) {
  FixtureTable files;
  files
      .add("/index.html",
           "<script nonce=\"__ZUNA_SCRIPT_NONCE__\" src=\"/a.js\"></script>"
           "<style nonce=\"__ZUNA_STYLE_NONCE__\"></style><style "
           "nonce=\"__ZUNA_STYLE_NONCE__\"></style>")
      .add_hash(CspHashKind::Script, "'sha256-H='");
  AssetProvider provider(files.table());
  const AssetResponse r = serve(provider, "/", counting_nonces(100));
  // Counting from 100, the script token takes 100 and the two style tokens take 101 and 102: a
  // repeated token draws a new number at each occurrence instead of sharing one.
  EXPECT_EQ(r.body,
            "<script nonce=\"100\" src=\"/a.js\"></script>"
            "<style nonce=\"101\"></style><style nonce=\"102\"></style>");
  const auto policy = testing::parse_policy(r.header("Content-Security-Policy").value());
  // The nonce for the script stands between the fixed sources and the hash. Both style nonces must
  // be listed, or a browser would not match the second style element by its nonce.
  EXPECT_THAT(policy.at("script-src"), ElementsAre("'self'", "'nonce-100'", "'sha256-H='"));
  EXPECT_THAT(policy.at("style-src"),
              ElementsAre("'self'", "'unsafe-inline'", "'nonce-101'", "'nonce-102'"));
}

TEST(Serve, FreshRandomNoncePerAnswer) {
  FixtureTable files;
  files.add("/index.html", kPage);
  AssetProvider provider(files.table());
  // No source is passed, so the default one is used. Both answers come from the same stored page,
  // so the bodies can differ only through the nonce.
  const std::string a = serve(provider, "/").body;
  const std::string b = serve(provider, "/").body;
  EXPECT_EQ(a.find("__ZUNA_STYLE_NONCE__"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(Serve, MissingPageDocumentIsNotFound) {
  FixtureTable files;
  files.add("/assets/app.js", "1");
  AssetProvider provider(files.table());
  for (std::string_view path : {"/", "/settings", "/index.html"}) {
    const AssetResponse r = serve(provider, path);
    EXPECT_EQ(r.status, 404) << path;
    // The message names the path as requested, not the page document that the lookup tried last.
    EXPECT_EQ(r.body, "asset not found: " + std::string(path));
    EXPECT_EQ(r.header("Access-Control-Allow-Origin"), std::string(kPageOrigin));
    EXPECT_FALSE(r.header("Content-Security-Policy"));
  }
  EXPECT_EQ(serve(provider, "/assets/app.js").body, "1");
}

TEST(Serve, DamagedFileIsAnErrorNotThePageDocument) {
  FixtureTable files;
  std::vector<unsigned char> truncated = testing::brotli_encode(std::string(2000, 'x') + "tail");
  // Half of a valid stream starts correctly and then runs out of input, which is a different fault
  // from the arbitrary bytes in garbage.js.
  truncated.resize(truncated.size() / 2);
  files.add("/index.html", kPage)
      .add_stored("/assets/garbage.js", {0xff, 0xfe, 0x00, 0x13})
      .add_stored("/assets/truncated.css", truncated);
  AssetProvider provider(files.table());
  // The page document in this table is intact, so falling through to it would succeed. A file that
  // exists but does not decode has to end the lookup, or a script request would be answered with
  // HTML.
  for (std::string_view path : {"/assets/garbage.js", "/assets/truncated.css"}) {
    // The sink has to exist before serve is called, because the error is logged during that call.
    log::CaptureSink logs(log::Level::Error);
    const AssetResponse r = serve(provider, path);
    EXPECT_EQ(r.status, 500) << path;
    EXPECT_NE(r.content_type(), "text/html") << path;
    EXPECT_EQ(r.body, "asset could not be decoded: " + std::string(path));
    EXPECT_TRUE(logs.contains(log::Level::Error, "webview: embedded asset " + std::string(path) +
                                                     " could not be decoded"));
  }
}

TEST(Serve, DamagedPageDocumentIsAnError) {
  FixtureTable files;
  files.add_stored("/index.html", {0x01, 0x02, 0x03});
  AssetProvider provider(files.table());
  log::CaptureSink logs(log::Level::Error);
  const AssetResponse r = serve(provider, "/settings");
  EXPECT_EQ(r.status, 500);
  // "/settings" is not in the table, so the lookup ends at the page document. The message names
  // the stored file that failed, not the requested path.
  EXPECT_EQ(r.body, "asset could not be decoded: /index.html");
}

TEST(Serve, NoRandomSourceIsAnErrorNotAGuessableNonce) {
  FixtureTable files;
  files.add("/index.html", kPage);
  AssetProvider provider(files.table());
  log::CaptureSink logs(log::Level::Error);
  // An empty optional means that no number could be drawn. The page is then withheld altogether
  // instead of going out with a fixed nonce or an unfilled token.
  const AssetResponse r = serve(provider, "/", [] { return std::optional<std::uint64_t>{}; });
  EXPECT_EQ(r.status, 500);
  EXPECT_THAT(r.body, ::testing::Not(HasSubstr("<style")));
}

TEST(AssetProvider, DecodesExactlyAndRejectsBrokenStreams) {
  const std::string big(100000, 'z');  // more than one 4 KiB window either way
  FixtureTable files;
  std::vector<unsigned char> trailing = testing::brotli_encode("abc");
  // The stream before this byte is complete and valid, so the refusal below shows that input left
  // over after the end counts as damage.
  trailing.push_back(0x00);
  files.add("/big.txt", big).add("/empty.txt", "").add_stored("/trailing.txt", trailing);
  AssetProvider provider(files.table());
  EXPECT_EQ(provider.get("/big.txt"), big);
  // An empty file gives an empty string, which is distinct from the nullopt of a missing one.
  EXPECT_EQ(provider.get("/empty.txt"), "");
  EXPECT_EQ(provider.get("/trailing.txt"), std::nullopt);
  EXPECT_EQ(provider.get("/missing.txt"), std::nullopt);
  EXPECT_EQ(provider.get("big.txt"), std::nullopt);  // exact paths only
  // Presence is judged without regard to decoding: get refuses this same path above, so a true
  // result here does not promise content.
  EXPECT_TRUE(provider.contains("/trailing.txt"));
  EXPECT_FALSE(provider.contains("/missing.txt"));
}

TEST(AssetProvider, PageHashesFollowTheGlobalOnes) {
  // Static storage keeps the arrays alive for as long as the table and the provider may refer to
  // them.
  static constexpr CspHash global[] = {{CspHashKind::Script, "'sha256-G='"}};
  static constexpr CspHash own[] = {{CspHashKind::Style, "'sha256-P='"}};
  static constexpr PageHashes pages[] = {{"/index.html", own}};
  // The table has no files at all, so hashes are looked up by page path whether or not such a file
  // is stored.
  AssetProvider provider(EmbeddedAssetTable{{}, global, pages});
  const auto for_page = provider.csp_hashes("/index.html");
  ASSERT_EQ(for_page.size(), 2u);
  EXPECT_EQ(for_page[0].text, "'sha256-G='");
  EXPECT_EQ(for_page[1].text, "'sha256-P='");
  // A path without an entry of its own still gets the global hash.
  EXPECT_EQ(provider.csp_hashes("/other.html").size(), 1u);
}

}  // namespace
}  // namespace rara::config
