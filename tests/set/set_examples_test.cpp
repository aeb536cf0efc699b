// A few hand-picked cases that the every-occurrence rule exists for, and
// long texts in which the prefilter skips, with nested forms planted.

#include <gtest/gtest.h>

#include <random>

#include "set/set_support.h"
#include "support/occurrence_reference.h"

namespace hush::set::testing {
namespace {

struct Example {
  const char *name;
  std::vector<Bytes> forms;
  Bytes text;
  std::uint64_t max_stars;
  Bytes expected;
};

TEST(SetExamples, NestedAndSwallowedForms) {
  const Example examples[] = {
      {"password inside a partial copy of the URL",
       {"postgres://app:Pa55w0rd-xyz@db.internal:5432/app", "Pa55w0rd-xyz"},
       "postgres://app:Pa55w0rd-xyz@db.replica:5432/app",
       3,
       "postgres://app:***@db.replica:5432/app"},
      {"a form inside a broken longer one", {"ABCDEFGHXX", "DEFGH", "HIJK"}, "ABCDEFGHIJK\n", 3, "ABC***\n"},
      {"a later match swallows two runs", {"x", "z", "wxyz"}, "wxyz", 3, "***"},
      {"touching occurrences stay apart", {"ab", "cd"}, "abcd", 1, "**"},
      {"max_stars 0 removes runs", {"bc", "abcd"}, "abce abcd", 0, "ae "},
      {"a run longer than max_stars", {"abab"}, "xabababy", 3, "x***y"},
  };
  for (const Example &example : examples) {
    const SetHandle set = make_set(example.forms, example.max_stars);
    EXPECT_EQ(mask_whole(set.get(), example.text), example.expected) << example.name;
  }
}

// Forms of 8 to 40 bytes over the whole byte range, so that the sampled
// and bitset filters are built and jump; nested forms are cut out of the
// longer ones and every form is planted, whole and broken off, in long
// random texts.  Streams are cut at random points.
TEST(SetExamples, LongTextsWithSkipsEqualTheReference) {
  std::mt19937_64 random(31);
  for (int round = 0; round < 60; ++round) {
    auto random_bytes = [&](std::size_t len) {
      Bytes bytes;
      for (std::size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
      return bytes;
    };
    std::vector<Bytes> forms;
    const std::size_t count = 1 + random() % (round % 3 == 0 ? 200 : 6);
    for (std::size_t i = 0; i < count; ++i) forms.push_back(random_bytes(8 + random() % 33));
    for (std::size_t i = 0; i < count && i < 4; ++i) {
      const Bytes outer = forms[i];
      if (outer.size() < 9) continue;
      const std::size_t at = 1 + random() % (outer.size() - 8);  // leaves at least 8 bytes
      forms.push_back(outer.substr(at, 8 + random() % (outer.size() - at - 7)));
    }
    Bytes text;
    while (text.size() < 20000) {
      text += random_bytes(random() % 300);
      const Bytes &form = forms[random() % forms.size()];
      text += random() % 3 == 0 ? form.substr(0, form.size() - 1 - random() % (form.size() - 1)) : form;
    }
    const std::uint64_t max_stars = random() % 6;
    const SetHandle set = make_set(forms, max_stars);
    const auto expected = core::testing::every_occurrence_mask(forms, text, max_stars);
    ASSERT_EQ(mask_whole(set.get(), text), expected.output) << "round " << round;
    const StreamHandle stream(hushset_stream_new(set.get()));
    std::vector<std::size_t> cuts;
    for (std::size_t at = random() % 700; at < text.size(); at += random() % 700) cuts.push_back(at);
    const StreamRecord record = stream_through(stream.get(), text, cuts);
    ASSERT_EQ(record.output, expected.output) << "round " << round;
    ASSERT_EQ(record.runs, expected.runs) << "round " << round;
  }
}

// Forms that begin with the last one or two bytes of another, back to
// back, streamed with a cut at every position: writes begin inside a form
// whose first bytes are held back, shown as stars or as themselves.
TEST(SetExamples, FormsChainedByTheirLastBytesAcrossEveryCut) {
  std::mt19937_64 random(37);
  auto random_bytes = [&](std::size_t len) {
    Bytes bytes;
    for (std::size_t i = 0; i < len; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
    return bytes;
  };
  std::vector<Bytes> forms;
  for (int i = 0; i < 50; ++i) forms.push_back(random_bytes(8 + random() % 10));
  Bytes text = random_bytes(40);
  for (std::size_t chain = 0; chain < 6; ++chain) {
    const Bytes first = random_bytes(8 + random() % 5);
    const std::size_t shared = 1 + chain % 2;
    const Bytes second = first.substr(first.size() - shared) + random_bytes(8);
    forms.push_back(first);
    forms.push_back(second);
    text += first + second.substr(shared) + random_bytes(20 + random() % 20);
  }
  for (const std::uint64_t max_stars : {std::uint64_t{0}, std::uint64_t{3}}) {
    const SetHandle set = make_set(forms, max_stars);
    const auto expected = core::testing::every_occurrence_mask(forms, text, max_stars);
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      const StreamHandle stream(hushset_stream_new(set.get()));
      const StreamRecord record = stream_through(stream.get(), text, {cut});
      ASSERT_EQ(record.output, expected.output) << "cut " << cut;
      ASSERT_EQ(record.runs, expected.runs) << "cut " << cut;
    }
  }
}

}  // namespace
}  // namespace hush::set::testing
