// Damaged and crafted archives of every type the core stores, read through the shared loading
// path: each is rejected with hv::archive_error, never a crash, a terminate, an over-read or an
// allocation the input cannot justify; and the golden files still load and write as before.

#include "math/data/data_set_archive.hpp"
#include "math/expr/bytecode.hpp"
#include "math/expr/expr_archive.hpp"
#include "utility/archive_io.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

// ---- a bounded allocator for this test program: while a watch is active on a thread, every
// request of the global operator new is counted, and one above the watch's limit fails.

namespace {

thread_local bool watching = false;
thread_local std::size_t watch_limit = 0;
thread_local std::size_t largest_request = 0;
thread_local std::size_t requested_bytes = 0;

class Allocation_watch {
 public:
  explicit Allocation_watch(std::size_t limit) {
    watch_limit = limit;
    largest_request = 0;
    requested_bytes = 0;
    watching = true;
  }
  ~Allocation_watch() { watching = false; }
  Allocation_watch(const Allocation_watch&) = delete;
  Allocation_watch& operator=(const Allocation_watch&) = delete;
  std::size_t largest() const { return largest_request; }
  std::size_t total() const { return requested_bytes; }
};

}  // namespace

// Not inlined into callers, so the compiler does not pair malloc and delete on its own.
[[gnu::noinline]] void* operator new(std::size_t n) {
  if (watching) {
    largest_request = std::max(largest_request, n);
    requested_bytes += n;
    if (n > watch_limit) throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PLX_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Up to and including the object's last closing tag: the trailer is gone.
std::string without_trailer(const std::string& xml) { return xml.substr(0, xml.rfind("</boost_serialization>")); }

// Loads `input` as the XML element `name` (or, with name null, as a text archive) into a
// fresh T; returns the message of the hv::archive_error raised, "" when it loads. Any other
// exception escapes and fails the test.
template <class T>
std::string load_error(const std::string& input, const char* name) {
  T value;
  try {
    if (name != nullptr) hv::load_xml_archive(input, name, value);
    else hv::load_text_archive(input, value);
  } catch (const hv::archive_error& e) {
    return e.what();
  }
  return "";
}

struct Case {
  std::string what;
  std::function<std::string()> load;  // the message of the error; "" when it loaded
  std::string message;                // a part of the expected message
};

std::string long_tag(std::size_t n) { return std::string(n, 'i'); }

std::vector<Case> damaged_cases() {
  const std::string expression = fixture("expression_add_x_nan.xml");
  const std::string context = fixture("context_version2.xml");
  const std::string bytecode = fixture("bytecode_two_instructions.xml");
  const std::string data_set = fixture("data_set_v3.xml");
  const std::string megabyte = long_tag(1'000'000);
  auto xml = [](auto type, std::string input, const char* name) {
    using T = decltype(type);
    return [input = std::move(input), name] { return load_error<T>(input, name); };
  };
  auto text = [](auto type, std::string input) {
    using T = decltype(type);
    return [input = std::move(input)] { return load_error<T>(input, nullptr); };
  };
  using math::Bytecode;
  using math::Context;
  using math::Data_set;
  using math::Expression;
  using math::Op;
  return {
      // Closing tags longer than the expected name: the loader read past the name.
      {"Op: <d>6</idai> in place of the id", xml(Op(), fixture("damaged/op_id_closing_tag_too_long.xml"), "op"),
       "</idai> ends <id>"},
      {"Expression: the id closes with a tag of a million bytes",
       xml(Expression(), replaced(expression, "</id>", "</" + megabyte + ">"), "expression"), "ends <id>"},
      {"Expression: the args close with a longer tag",
       xml(Expression(), replaced(expression, "</count>", "</countcount>"), "expression"), "</countcount>"},
      {"Context: a closing tag of a million bytes",
       xml(Context(), replaced(context, "</num_functions>", "</" + megabyte + ">"), "context"),
       "ends <num_functions>"},
      {"Bytecode: a start tag of a different name", xml(Bytecode(), replaced(bytecode, "<r>", "<rr>"), "bytecode"),
       "<rr> stands where <r> belongs"},
      {"Data_set: a closing tag of a million bytes",
       xml(Data_set(), replaced(data_set, "</hash>", "</" + megabyte + ">"), "data_set"), "ends <hash>"},
      // The object is whole, the trailer is cut off or damaged.
      {"Expression without its trailer", xml(Expression(), fixture("damaged/expression_without_trailer.xml"), "expression"),
       "truncated archive"},
      {"Context without its trailer", xml(Context(), without_trailer(context), "context"), "truncated archive"},
      {"Bytecode without its trailer", xml(Bytecode(), without_trailer(bytecode), "bytecode"), "truncated archive"},
      {"Data_set without its trailer", xml(Data_set(), without_trailer(data_set), "data_set"), "truncated archive"},
      {"Data_set with a damaged trailer",
       xml(Data_set(), replaced(data_set, "</boost_serialization>", "</boost_serialization"), "data_set"),
       "truncated archive"},
      {"Context with a trailer of another name",
       xml(Context(), replaced(context, "</boost_serialization>", "</context>"), "context"), "truncated archive"},
      // Stored lengths the input cannot hold.
      {"text input 3000000000", text(Context(), fixture("damaged/text_length_3000000000.txt")),
       "not a text serialization archive"},
      {"text Expression 3000000000", text(Expression(), "3000000000 "), "not a text serialization archive"},
      {"Context text: a variable name of 2^40 bytes", text(Context(), fixture("damaged/context_name_length_2_40.txt")),
       "a stored text of 1099511627776 bytes"},
      {"Data_set text: a hash of 2^40 bytes",
       text(Data_set(), replaced(fixture("data_set_v3.txt"), " 36 0a1b", " 1099511627776 0a1b")),
       "a stored text of 1099511627776 bytes"},
  };
}

TEST(Damaged_archive, every_damaged_input_is_an_archive_error_within_a_bounded_allocation) {
  for (const Case& c : damaged_cases()) {
    SCOPED_TRACE(c.what);
    std::string message;
    std::size_t largest = 0;
    {
      // The million-byte tags are read as the input's own bytes; nothing else is large.
      const Allocation_watch watch(4u << 20);
      message = c.load();
      largest = watch.largest();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_LT(message.size(), 400u);
    EXPECT_LE(largest, 4u << 20);
  }
}

TEST(Damaged_archive, a_stored_length_beyond_the_input_allocates_only_a_few_kilobytes) {
  const std::string huge_name = fixture("damaged/context_name_length_2_40.txt");
  const std::string signature = fixture("damaged/text_length_3000000000.txt");
  for (const std::string* input : {&huge_name, &signature}) {
    math::Context c;
    c.variable_names = {"kept"};
    std::size_t largest = 0;
    {
      const Allocation_watch watch(64u << 10);
      EXPECT_THROW(hv::load_text_archive(*input, c), hv::archive_error);
      largest = watch.largest();
    }
    // The copy the load works on, a few strings, the archive's own records.
    EXPECT_LE(largest, 8u << 10) << *input;
    EXPECT_EQ(c.variable_names, std::vector<std::string>{"kept"});
  }
}

// Writes `value` as the loader's form again.
template <class T>
std::string rewritten(const T& value, const char* name) {
  std::ostringstream os;
  if (name != nullptr) hv::save_xml_archive(os, name, value);
  else hv::save_text_archive(os, value);
  return os.str();
}

template <class T>
void expect_rewritten_byte_for_byte(const char* file, const char* name) {
  SCOPED_TRACE(file);
  const std::string golden = fixture(file);
  T value;
  if (name != nullptr) hv::load_xml_archive(golden, name, value);
  else hv::load_text_archive(golden, value);
  EXPECT_EQ(rewritten(value, name), golden);
}

TEST(Damaged_archive, golden_files_still_load_and_write_byte_for_byte) {
  expect_rewritten_byte_for_byte<math::Expression>("expression_add_x_nan.xml", "expression");
  expect_rewritten_byte_for_byte<math::Expression>("expression_add_x_nan.txt", nullptr);
  expect_rewritten_byte_for_byte<math::Bytecode>("bytecode_two_instructions.xml", "bytecode");
  expect_rewritten_byte_for_byte<math::Data_set>("data_set_v3.xml", "data_set");
  expect_rewritten_byte_for_byte<math::Data_set>("data_set_v3.txt", nullptr);
  // Older class versions load (and are written in the current version).
  math::Context c;
  EXPECT_NO_THROW(hv::load_xml_archive(fixture("context_version0.xml"), "context", c));
  EXPECT_NO_THROW(hv::load_xml_archive(fixture("context_version2.xml"), "context", c));
  math::Data_set d;
  EXPECT_NO_THROW(hv::load_xml_archive(fixture("data_set_v0.xml"), "data_set", d));
  EXPECT_NO_THROW(hv::load_xml_archive(fixture("data_set_v2.xml"), "data_set", d));
  math::Data_stats s;
  EXPECT_NO_THROW(hv::load_xml_archive(fixture("data_stats_v3.xml"), "stats", s));
}

}  // namespace
