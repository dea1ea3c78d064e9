/*
 * Tests which operations the page may call, from which window and origin. The glob matcher is
 * tested first because window patterns build on it. The later tests take the standard capability
 * and check operations against it, once as it stands and once with a refusal added.
 */
#include "config/page_capability.hpp"

#include <gtest/gtest.h>

namespace rara::config {
namespace {

TEST(GlobMatch, Patterns) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // A pattern must cover the whole text, with case respected. In "a*b*c" the stars take "XX" and
  // "Y" of "aXXbYc"; "aXXbY" fails because no text is left for the final c. A star may also match
  // nothing.
  for (const Case& c : std::initializer_list<Case>{
           {"main", "main", true},
           {"main", "Main", false},
           {"main", "main2", false},
           {"main*", "main2", true},
           {"m?in", "main", true},
           {"*", "", true},
           {"a*b*c", "aXXbYc", true},
           {"a*b*c", "aXXbY", false},
           {"", "x", false},
       }) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
  }
}

TEST(PageCapability, OnlyListeningAndDestroyingFromOurOriginInMain) {
  const PageCapability caps = page_capability();
  struct Case {
    OperationKey op;
    std::string_view window;
    bool own_origin;
    bool allowed;
  };
  // The refused rows change the window, the origin or the operation of a granted one. An unknown
  // operation is refused like a known one that was not granted.
  for (const Case& c : std::initializer_list<Case>{
           {{"event", "listen"}, "main", true, true},
           {{"event", "unlisten"}, "main", true, true},
           {{"window", "destroy"}, "main", true, true},
           {{"window", "destroy"}, "main2", true, false},
           {{"event", "listen"}, "Main", true, false},
           {{"event", "listen"}, "main", false, false},
           {{"window", "close"}, "main", true, false},
           {{"window", "set_title"}, "main", true, false},
           {{"webview", "create_webview_window"}, "main", true, false},
           {{"no", "such"}, "main", true, false},
       }) {
    const auto r = caps.check(c.op, c.window, c.own_origin);
    EXPECT_EQ(r.has_value(), c.allowed) << c.op.group << "." << c.op.name << " in " << c.window;
    if (!r) {
      EXPECT_NE(r.error().find(c.op.group + "." + c.op.name), std::string::npos);
    }
  }
}

TEST(PageCapability, RefusalWinsOverAGrant) {
  PageCapability caps = page_capability();
  // The grant for window.destroy is still in place, but "m*" covers "main" and the refusal
  // decides. event.listen has no refusal and stays allowed.
  caps.refused[{"window", "destroy"}] = {Grant{true, {"m*"}, {}}};
  EXPECT_FALSE(caps.check({"window", "destroy"}, "main", true));
  EXPECT_TRUE(caps.check({"event", "listen"}, "main", true));
}

}  // namespace
}  // namespace rara::config
