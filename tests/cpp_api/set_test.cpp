// hush::Set and hush::SetStream: every occurrence masked, streams cut
// anywhere equal to the whole text, many streams over one set, secrets added
// mid-stream, and the library's statuses as C++ exceptions.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <hushmask.hpp>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Counts this binary's operator new calls while `counting` is set, to show
// that a stream appending into a string with room allocates nothing.
namespace {
bool counting = false;
std::size_t allocations = 0;
}  // namespace

// Not inlined, so that the compiler never pairs a new-expression with the
// free() inside (a false -Wmismatched-new-delete).
[[gnu::noinline]] void *operator new(std::size_t size) {
  if (counting) ++allocations;
  if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void *block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void *block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace std::string_literals;

static_assert(!std::is_copy_constructible_v<hush::Set>);
static_assert(std::is_nothrow_move_constructible_v<hush::Set>);
static_assert(!std::is_copy_constructible_v<hush::SetStream>);
static_assert(std::is_nothrow_move_assignable_v<hush::SetStream>);
// A lone string is not a list of secrets: it must not be split into bytes.
static_assert(!std::is_constructible_v<hush::Set, const char *>);
static_assert(!std::is_constructible_v<hush::Set, std::string>);

// The secrets alone, no minimum length: the forms are exactly the secrets.
hush::SetOptions exact(std::uint64_t max_stars) {
  hush::SetOptions options;
  options.forms = 0;
  options.min_length = 1;
  options.max_stars = max_stars;
  return options;
}

struct Scenario {
  const char *name;
  std::vector<std::string> secrets;
  std::string text;
};

// Nested and overlapping secrets, a secret inside a broken copy of a longer
// one, prefixes that never complete, binary bytes.
const std::vector<Scenario> &scenarios() {
  static const std::vector<Scenario> all = {
      {"secret inside a broken copy of a longer one",
       {"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"},
       "url=postgres://app:Pa55w0rd@db.replica/app ok"},
      {"overlapping and nested", {"abcab", "bca", "cabx", "b"}, "xxabcabcabxabcaby abca cabx bbbb"},
      {"prefix that never completes", {"password", "pass"}, "passwor passw password passpassword"},
      {"binary bytes", {"\0\1\0"s, "\xff\xff"s}, "\0\1\0\1\0\xff\xff\xff\0\0\1"s},
  };
  return all;
}

TEST(Set, MasksEveryOccurrence) {
  struct Case {
    const char *name;
    std::vector<std::string> secrets;
    std::string text;
    std::uint64_t max_stars;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"password inside a broken copy of the URL",
       {"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"},
       "postgres://app:Pa55w0rd@db.replica/app",
       3,
       "postgres://app:***@db.replica/app"},
      {"nested secret joins its run", {"ABCDEFGHXX", "DEFGH", "HIJK"}, "ABCDEFGHIJK", 3, "ABC***"},
      {"touching occurrences stay separate runs", {"ab", "cd"}, "abcd", 1, "**"},
      {"max_stars 0 removes runs", {"hunter2"}, "pw=hunter2;", 0, "pw=;"},
      {"no secrets in the text", {"zzzz"}, "zzz", 3, "zzz"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hush::Set(c.secrets, exact(c.max_stars)).mask(c.text), c.expected);
  }
}

TEST(Set, DefaultsAreThreeStarsAndFourBytes) {
  hush::Set set({"hunter2", "abc"});
  EXPECT_EQ(set.mask("pw=hunter2 abc"), "pw=*** abc") << "'abc' is shorter than min_length 4";
}

// Every cut into two or three writes, through both overloads of write(),
// against the whole-text result; one stream serves every cutting, so
// finish() must leave it ready for a new text.
TEST(SetStream, EveryCutGivesTheWholeTextResult) {
  for (const Scenario &s : scenarios()) {
    for (std::uint64_t max_stars : {0u, 1u, 3u}) {
      SCOPED_TRACE(std::string(s.name) + ", max_stars " + std::to_string(max_stars));
      const hush::Set set(s.secrets, exact(max_stars));
      const std::string whole = set.mask(s.text);
      hush::SetStream stream(set);
      const std::size_t n = s.text.size();
      for (std::size_t i = 0; i <= n; ++i) {
        for (std::size_t j = i; j <= n; ++j) {
          const std::string_view text = s.text;
          std::string out = stream.write(text.substr(0, i));
          stream.write(text.substr(i, j - i), out);
          stream.write(text.substr(j), out);
          stream.finish(out);
          ASSERT_EQ(out, whole) << "cuts at " << i << ", " << j;
        }
      }
    }
  }
}

TEST(SetStream, StreamsOfOneSetInterleavedStayIndependent) {
  const Scenario &s = scenarios()[1];
  const hush::Set set(s.secrets, exact(3));
  const std::string whole = set.mask(s.text);
  const std::string reversed(s.text.rbegin(), s.text.rend());
  const std::string whole_reversed = set.mask(reversed);
  hush::SetStream forward(set);
  hush::SetStream backward(set);
  std::string out_forward;
  std::string out_backward;
  for (std::size_t i = 0; i < s.text.size(); ++i) {
    forward.write(std::string_view(s.text).substr(i, 1), out_forward);
    backward.write(std::string_view(reversed).substr(i, 1), out_backward);
  }
  forward.finish(out_forward);
  backward.finish(out_backward);
  EXPECT_EQ(out_forward, whole);
  EXPECT_EQ(out_backward, whole_reversed);
}

TEST(SetStream, SecretAddedMidStreamMasksWhatFollowsAndKeepsTheHeldBytes) {
  hush::Set set({"password"}, exact(3));
  hush::SetStream stream(set);
  std::string out = stream.write("token1 passw");  // "passw" is held back
  EXPECT_EQ(out, "token1 ");
  set.add("token2");
  set.build();
  stream.write("ord token2 token1", out);
  stream.finish(out);
  EXPECT_EQ(out, "token1 *** *** token1");
}

TEST(SetStream, AppendingIntoRoomAllocatesNothing) {
  const hush::Set set({"hunter2"});
  hush::SetStream stream(set);
  std::string out;
  out.reserve(4096);
  const std::string line = "password=hunter2 and some more text\n";
  counting = true;
  for (int i = 0; i < 50; ++i) stream.write(line, out);
  stream.finish(out);
  counting = false;
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(out.size(), 50 * (line.size() - 4));
}

TEST(SetErrors, BadUsesThrowInvalidArgumentAndChangeNothing) {
  hush::SetOptions unknown_form;
  unknown_form.forms = 1u << 30;
  EXPECT_THROW(hush::Set{unknown_form}, std::invalid_argument);

  hush::Set set(exact(3));
  set.add("hunter2");
  EXPECT_THROW(static_cast<void>(set.mask("hunter2")), std::invalid_argument) << "never built";
  EXPECT_THROW(hush::SetStream{set}, std::invalid_argument) << "never built";
  set.build();
  EXPECT_EQ(set.mask("hunter2"), "***");

  // Declared before the streams, so that it outlives them.
  hush::Set holder(exact(3));
  hush::SetStream stream(set);
  hush::SetStream taken(std::move(stream));
  std::string out = "kept";
  EXPECT_THROW(stream.write("hunter2", out), std::invalid_argument);  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(out, "kept") << "a failed write leaves the output as it was";

  holder = std::move(set);                               // the handle moves, and its stream goes on
  EXPECT_THROW(set.add("more"), std::invalid_argument);  // NOLINT(bugprone-use-after-move)
  taken.write("x hunter2", out);
  taken.finish(out);
  EXPECT_EQ(out, "keptx ***");
}

}  // namespace
