/*
 * Checks that a register program survives being written to an archive and read back, in both XML
 * and text form. One small program is compared with a stored XML fixture and with the exact tail
 * of its text form, then loaded again and compared instruction by instruction. The rejection cases
 * edit that same fixture, so a change of its layout affects them as well. Loading is expected to
 * check operator ids and operands and to leave the liveness flags up to date.
 */
#include "math/expr/bytecode.hpp"

#include "support/archive_text.hpp"
#include "support/expression_builders.hpp"

#include <boost/archive/archive_exception.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace bytecode_archive_test {

using namespace plx_test;
using math::Bytecode;
using math::RegisterOp;

std::string fixture(const char* name) {
  return plx_test::read_file(std::string(PLX_TEST_DATA_DIR "/") + name);
}

// x1, then sin of it with unused slots that are carried as stored.
Bytecode two_instructions() {
  // The tests compare loaded and original instructions for equality, so that comparison has to
  // match the NaN stored here with itself.
  Bytecode b;
  RegisterOp x(math::Op(op::INPUT_VARIABLE), 0, 0, 0);
  x.op.x_index = 1;
  x.op.real = std::nan("");
  // Sine reads only its first slot, so 5 and -3 are legal although neither names an earlier
  // instruction.
  RegisterOp sine(math::Op(op::SIN), 0, 5, -3);
  sine.op.real = -0.25;
  sine.op.integer = 12;
  b.ops = {x, sine};
  return b;
}

TEST(Bytecode_archive, golden_xml_of_two_instructions) {
  const Bytecode b = two_instructions();
  EXPECT_EQ(to_xml(b, "bytecode"), fixture("bytecode_two_instructions.xml"));

  Bytecode loaded;
  // Loading into a filled program must replace its five instructions, not append to them.
  loaded.ops.resize(5);
  from_xml(fixture("bytecode_two_instructions.xml"), "bytecode", loaded);
  EXPECT_EQ(loaded.ops, b.ops);
  // The flags are recomputed at once.
  EXPECT_FALSE(loaded.dirty);
  // Both are live: the last instruction is the sine, and it reads instruction 0.
  EXPECT_EQ(loaded.live, (std::vector<std::uint8_t>{1, 1}));
}

TEST(Bytecode_archive, text_form_is_the_record_then_three_integers) {
  const Bytecode b = two_instructions();
  const std::string text = to_text(b);
  // After the header and the class records of the vector and of the instruction: each
  // instruction's five fields, then its three slots.
  const std::string body = " 2 nan 0 1 0 0 0 0 7 -2.50000000000000000e-01 12 0 0 0 5 -3\n";
  // Without this length check the subtraction below would wrap around for a short text and substr
  // would throw.
  ASSERT_GE(text.size(), body.size());
  EXPECT_EQ(text.substr(text.size() - body.size()), body) << text;
  Bytecode loaded;
  from_text(text, loaded);
  EXPECT_EQ(loaded.ops, b.ops);
  EXPECT_TRUE(loaded.is_live(0));
}

TEST(Bytecode_archive, writing_ignores_the_process_locale) {
  Comma_locale comma;
  // A comma locale would otherwise write -0.25 with a comma, which no longer matches the fixture.
  if (!comma.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  EXPECT_EQ(to_xml(two_instructions(), "bytecode"), fixture("bytecode_two_instructions.xml"));
}

TEST(Bytecode_archive, rejects_unknown_ids_and_operands_that_are_not_earlier) {
  const std::string good = fixture("bytecode_two_instructions.xml");
  // Changes the first match only, so replacing id 2 hits instruction 0. A pattern the fixture
  // lacks is reported, and replace then throws.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  // The line break and tabs must match the fixture's indentation. The pair 0, 5 occurs only in the
  // sine's slots.
  const std::string sine_slots = "<item>0</item>\n\t\t\t\t<item>5</item>";
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {replaced("<id>7</id>", "<id>83</id>"), "operator id 83 outside the catalogue"},
      {replaced("<id>2</id>", "<id>-1</id>"), "operator id -1 outside the catalogue"},
      // sin at index 1 reading itself
      {replaced(sine_slots, "<item>1</item>\n\t\t\t\t<item>5</item>"),
       "instruction 1 reads operand 1, which is not an earlier instruction"},
      {replaced(sine_slots, "<item>-1</item>\n\t\t\t\t<item>5</item>"),
       "instruction 1 reads operand -1, which is not an earlier instruction"},
  };
  for (const auto& [text, error] : bad) {
    Bytecode b;
    // The whole message is compared, so its wording and the instruction index in it are part of
    // the contract.
    EXPECT_EQ(xml_load_error(text, "bytecode", b), error) << text;
  }
  // Slots above the arity may hold anything.
  Bytecode b;
  EXPECT_NO_THROW(from_xml(replaced("<item>5</item>", "<item>99</item>"), "bytecode", b));
}

}  // namespace bytecode_archive_test
