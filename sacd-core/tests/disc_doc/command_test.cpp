/*
 * Checks how the disc-doc command line is read. check_disc_doc_args turns a list of arguments into
 * either a DiscDocArgs or an error, and two tables drive it. The first pairs each refused list
 * with the exact message disc_doc_arg_error_text gives for its error; the second pairs each
 * accepted list with the whole structure it must produce.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sacd/disc_doc/disc_doc.h"

namespace sacd::disc_doc {
namespace {

TEST(DiscDocArgs, Refusals) {
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  // Some rows fix which fault is named: "--from 5 --from x" reports the bad number, not the
  // repetition. A next word that starts with two dashes is not taken as a value, so "--to --json"
  // lacks one, while "-3" is taken and then refused as a number. 18446744073709551616 is 2^64, one
  // more than 64 bits can hold.
  const Case cases[] = {
      {{}, "disc-doc: name the image to map"},
      {{"--json"}, "disc-doc: name the image to map"},
      {{"i.iso", "--from", "10"}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{"i.iso", "--to", "3"}, "disc-doc: a range needs both ends - give --from and --to together"},
      {{"i.iso", "--from", "20", "--to", "10"}, "disc-doc: the range starts after it ends: --from 20, --to 10"},
      {{"i.iso", "--to", "-"}, "disc-doc: --to needs a sector number, and \"-\" is not one"},
      {{"i.iso", "--to", "12a"}, "disc-doc: --to needs a sector number, and \"12a\" is not one"},
      {{"i.iso", "--to", "18446744073709551616"},
       "disc-doc: --to needs a sector number, and \"18446744073709551616\" is not one"},
      {{"i.iso", "--from", "+"}, "disc-doc: --from needs a sector number, and \"+\" is not one"},
      {{"i.iso", "--from", "-3"}, "disc-doc: --from needs a sector number, and \"-3\" is not one"},
      {{"i.iso", "--from", "1e3"}, "disc-doc: --from needs a sector number, and \"1e3\" is not one"},
      {{"i.iso", "--from", "++1"}, "disc-doc: --from needs a sector number, and \"++1\" is not one"},
      {{"i.iso", "--to", "--json"}, "disc-doc: the flag needs a value: --to"},
      {{"i.iso", "--from", "--to", "3"}, "disc-doc: the flag needs a value: --from"},
      {{"i.iso", "--out"}, "disc-doc: the flag needs a value: --out"},
      {{"i.iso", "--from", "5", "--from", "x"}, "disc-doc: --from needs a sector number, and \"x\" is not one"},
      {{"i.iso", "--from", "5", "--from", "6"}, "disc-doc: --from is given twice - give it once"},
      {{"i.iso", "--out", "a", "--out", "b"}, "disc-doc: --out is given twice - give it once"},
      {{"i.iso", "--out", ""}, "disc-doc: --out has an empty value - give a file"},
      {{"i.iso", "--to", ""}, "disc-doc: --to has an empty value - give a sector number"},
      {{"-"}, "disc-doc: unknown flag: -"},
      {{"i.iso", "--outfile", "x"}, "disc-doc: unknown flag: --outfile"},
      {{"i.iso", "-x"}, "disc-doc: unknown flag: -x"},
      {{"i.iso", "b.iso"}, "disc-doc: extra argument: b.iso"},
      {{"", "b.iso"}, "disc-doc: extra argument: b.iso"},
  };
  for (const Case& c : cases) {
    const auto r = check_disc_doc_args(c.args);
    // error() may be read only when there is no value, so an accepted list has to end the test
    // here.
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(disc_doc_arg_error_text(r.error()), c.text);
  }
}

TEST(DiscDocArgs, Accepted) {
  struct Case {
    std::vector<std::string> args;
    DiscDocArgs expected;
  };
  // The expected fields run image, out, from, to, json. Equal ends form a valid range, --json may
  // be repeated, and the image may stand between flags. 18446744073709551615 is 2^64 - 1, the
  // largest 64-bit number.
  const Case cases[] = {
      {{"i.iso"}, {"i.iso", std::nullopt, std::nullopt, std::nullopt, false}},
      {{"i.iso", "--from", "+7", "--to", "7"}, {"i.iso", std::nullopt, 7, 7, false}},
      {{"--json", "--to", "18446744073709551615", "i.iso", "--json", "--from", "0"},
       {"i.iso", std::nullopt, 0, 18446744073709551615ull, true}},
      {{"i.iso", "--out", "-"}, {"i.iso", "-", std::nullopt, std::nullopt, false}},
      {{"i.iso", "--out", "-x"}, {"i.iso", "-x", std::nullopt, std::nullopt, false}},
      {{""}, {"", std::nullopt, std::nullopt, std::nullopt, false}},
  };
  for (const Case& c : cases) {
    const auto r = check_disc_doc_args(c.args);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(*r, c.expected);
  }
}

}  // namespace
}  // namespace sacd::disc_doc
