/*
 * Checks that one identifier is made on first use, stored as "install-id" in the given directory
 * and handed back from then on, even when many threads ask at once. The fixture gives a test its
 * own directory path but does not create it, so first creation is covered too; write() and read()
 * bypass the tested code to set and inspect raw bytes. Usable content must stay untouched,
 * malformed content is replaced, and a path that cannot hold the file gives nothing. The
 * formatting of raw bytes is tested apart, on fixed input.
 */
#include "checkin/install_id.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using rara::checkin::load_or_create_install_id;

namespace {

class InstallIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes running side by side out of each
    // other's directories. Removing the path first clears leftovers of an aborted run that had the
    // same id.
    dir_ = fs::temp_directory_path() /
           ("install-id-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file() const { return dir_ / "install-id"; }

  void write(const std::string& content) {
    fs::create_directories(dir_);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the tested code opens the file. Earlier content is truncated.
    std::ofstream(file(), std::ios::binary) << content;
  }

  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Only the identifier file itself: no temporary left behind.
  std::vector<std::string> entries() const {
    // The iteration order is unspecified, so comparing the result with a list is reliable only for
    // a single entry. The iterator throws if dir_ does not exist.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    return names;
  }

  fs::path dir_;
};

// Accepts lower-case digits only, with 4 as the version digit and 8, 9, a or b as the variant
// digit. Identifiers read back from a file need not pass this; new ones must.
bool is_v4(const std::string& id) {
  static const std::regex shape(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return std::regex_match(id, shape);
}

TEST_F(InstallIdTest, FreshIdentifierIsStoredAndReturnedAgain) {
  // Neither level exists yet, nor does dir_ itself, so the call has to create the whole chain.
  fs::path nested = dir_ / "a" / "b";
  auto first = load_or_create_install_id(nested);
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(is_v4(*first)) << *first;
  std::ifstream in(nested / "install-id", std::ios::binary);
  std::string stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(stored, *first);  // 36 characters, no line end
  EXPECT_EQ(load_or_create_install_id(nested), first);
}

TEST_F(InstallIdTest, AcceptedContentIsReturnedLowerCasedAndLeftAsIs) {
  struct Case {
    std::string content;
    std::string expected;
  };
  // Surrounding white space is ignored, including the no-break space, and lower-casing affects
  // only the returned value, not the file.
  const std::vector<Case> cases = {
      {"3F2504E0-4F89-41D3-9A0C-0305E82C3301\n", "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
      {" \t\u00a03f2504e0-4f89-41d3-9a0c-0305e82c3301\r\n ",
       "3f2504e0-4f89-41d3-9a0c-0305e82c3301"},
      // Version and variant are not examined when reading.
      {"00000000-0000-0000-0000-000000000000", "00000000-0000-0000-0000-000000000000"},
  };
  for (const auto& c : cases) {
    write(c.content);
    EXPECT_EQ(load_or_create_install_id(dir_), c.expected) << c.content;
    EXPECT_EQ(read(), c.content) << "the file is not rewritten";
  }
}

TEST_F(InstallIdTest, MalformedContentIsReplacedByANewIdentifier) {
  // Several entries have the right length but the wrong shape: one moves the first hyphen by a
  // place, one ends in "g", and the accented letter adds two bytes to 34 characters, which makes
  // 36 bytes. A check of the length alone would let them pass.
  const std::vector<std::string> contents = {
      "",
      "   \n",
      "{3f2504e0-4f89-41d3-9a0c-0305e82c3301}",
      "3f2504e0-4f89-41d3-9a0c-0305e82c33011",
      "3f2504e04-f89-41d3-9a0c-0305e82c3301",
      "3f2504e0-4f89-41d3-9a0c-0305e82c330g",
      "3f2504e0-4f89-41d3-9a0c-0305e82c33\u00e9",  // a non-ASCII letter: 37 bytes
      "3f2504e0-4f89-41d3-9a0c-0305e82c330\xff",   // not UTF-8
  };
  for (const auto& content : contents) {
    write(content);
    auto id = load_or_create_install_id(dir_);
    ASSERT_TRUE(id.has_value()) << content;
    EXPECT_TRUE(is_v4(*id)) << content;
    EXPECT_EQ(read(), *id) << content;
    EXPECT_EQ(entries(), std::vector<std::string>{"install-id"});
  }
}

TEST_F(InstallIdTest, DirectoryInTheWayGivesNothingOnEveryCall) {
  fs::create_directories(file());
  EXPECT_EQ(load_or_create_install_id(dir_), std::nullopt);
  // The second call shows that a failed first one leaves nothing behind that would turn into an
  // identifier later.
  EXPECT_EQ(load_or_create_install_id(dir_), std::nullopt);
  EXPECT_TRUE(fs::is_directory(file()));
  EXPECT_EQ(entries(), std::vector<std::string>{"install-id"}) << "no temporary file left";
}

TEST_F(InstallIdTest, ApplicationDirectoryThatIsAFileGivesNothing) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "blocker") << "x";
  EXPECT_EQ(load_or_create_install_id(dir_ / "blocker"), std::nullopt);
}

TEST_F(InstallIdTest, SimultaneousFirstCallsAgreeOnOneIdentifier) {
  constexpr int kCallers = 16;
  // Sized before the threads start, so each thread writes its own element without a lock and no
  // reallocation can move the elements. They are read only after all the joins.
  std::vector<std::optional<std::string>> got(kCallers);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] { got[i] = load_or_create_install_id(dir_); });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct;
  for (const auto& id : got) {
    ASSERT_TRUE(id.has_value());
    distinct.insert(*id);
  }
  EXPECT_EQ(distinct.size(), 1u);
  // The callers must agree with the file as well as with each other; otherwise the next run would
  // report a different identifier.
  EXPECT_EQ(read(), *distinct.begin());
}

TEST(InstallIdFormat, VersionAndVariantBitsAreSet) {
  // Only bytes 6 and 8 change. Byte 6 gets 4 as its high digit, so ff becomes 4f and 06 becomes
  // 46; byte 8 gets 10 as its top two bits, so ff becomes bf, 00 becomes 80 and 08 becomes 88.
  std::array<std::byte, 16> ones;
  ones.fill(std::byte{0xFF});
  EXPECT_EQ(rara::checkin::format_uuid_v4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  std::array<std::byte, 16> zeros{};
  EXPECT_EQ(rara::checkin::format_uuid_v4(zeros), "00000000-0000-4000-8000-000000000000");
  std::array<std::byte, 16> counting;
  for (int i = 0; i < 16; ++i) counting[i] = std::byte(i);
  EXPECT_EQ(rara::checkin::format_uuid_v4(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

}  // namespace
