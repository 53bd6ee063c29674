#include "utility/sheet/csv_reader.hpp"
#include "utility/sheet/table_text.hpp"

#include "utility/future.hpp"
#include "utility/system_info.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

using plx_test::read_table;
using plx_test::typed_shape;

TEST(Csv_read, records_become_rows_and_fields_columns) {
  hv::CSV_data t;
  std::istringstream in("a,b,c\n1,2,3");
  EXPECT_TRUE(t.read(in, ','));
  EXPECT_EQ(typed_shape(t), "a|b|c/#1|#2|#3/");

  std::istringstream empty("");
  EXPECT_TRUE(t.read(empty, ','));
  EXPECT_EQ(t.column_count(), 0);

  const hv::CSV_data short_first = read_table("a,b,\n1,2,3");
  EXPECT_EQ(short_first.column_count(), 3);
  EXPECT_EQ(typed_shape(short_first), "a|b|/#1|#2|#3/");
  EXPECT_TRUE(hv::cell_is_empty(short_first.columns[2][0]));
}

// One case per quirk of the field rules; (delimiter, input, typed table).
TEST(Csv_read, quotes_blanks_line_breaks_and_delimiters) {
  struct Case {
    char delimiter;
    const char* text;
    const char* table;
  };
  const Case cases[] = {
      {',', "\"x,y\",z", "x,y|z/"},
      {',', "\"a\"\"b\"", "a\"b/"},
      {',', "\"a\"\"\"\"b\",c", "a\"\"b|c/"},  // doubled quotes pair up from the left
      {',', "\\\"q\\\"", "\"q\"/"},  // escaped quotes neither flip the flag nor count
      {',', "\\\"a,b", "\"a|b/"},
      {',', "\"line one\nline two\",3", "line one\nline two|#3/"},
      {',', "\"line one\r\nline two\",3", "line one\nline two|#3/"},
      {',', "\"line one\rline two\",3\n4", "line one\nline two|#3/#4|/"},
      {',', "  7 ,\tx", "#7|x/"},
      {',', "\" 7 \"", "#7/"},
      {',', "a, b ,c ", "a|b|c/"},
      {',', "\"\",x", "|x/"},
      {',', "a,,b", "a||b/"},
      {',', "\"1,000\"", "1,000/"},
      {',', "\"1e3\",\"-0\"", "~1000|#0/"},
      {',', "x,\"a pooled text, quoted\"", "x|a pooled text, quoted/"},
      {'\t', "a\t\tb", "a||b/"},
      {'\t', " a \t b ", "a|b/"},
      {'\t', "\"a,b\"\tc", "a,b|c/"},
      {' ', "a  b", "a||b/"},
      {';', "1;2,5", "#1|2,5/"},
      // An open quote runs to the end of the input.
      {',', "\"abc\ndef,g", "\"abc\ndef,g/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(typed_shape(read_table(c.text, c.delimiter)), c.table);
  }
  const hv::CSV_data numeric_text = read_table("\"1,000\"");
  EXPECT_EQ(numeric_text.columns[0][0].type, hv::CELL_INLINE_TEXT);
  EXPECT_TRUE(hv::cell_is_numeric(numeric_text.columns[0][0]));
}

TEST(Csv_read, trailing_line_breaks_add_no_rows_and_inner_empty_lines_stay) {
  const struct {
    const char* text;
    const char* table;
  } cases[] = {
      {"a\nb\n", "a/b/"},
      {"a\nb\n\n", "a/b/"},
      {"a\r\nb\r\n\r\n\r\n", "a/b/"},
      {"a\n\nb", "a//b/"},
      {"a,\nb,\n", "a/b/"},  // trailing empty columns go too
      {"\n\n", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const hv::CSV_data t = read_table(c.text);
    EXPECT_EQ(typed_shape(t), c.table);
    if (std::strlen(c.table) == 0) {
      EXPECT_EQ(t.column_count(), 0);
    }
  }
}

// A buffer that hands out its text `chunk` bytes at a time, so that lines cross refills; with
// chunk 0 it keeps no get area at all and serves one byte per call.
class Chunked_buffer : public std::streambuf {
 public:
  Chunked_buffer(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}

 protected:
  int_type underflow() override {
    if (chunk_ == 0) return position_ < text_.size() ? traits_type::to_int_type(text_[position_]) : traits_type::eof();
    if (gptr() != nullptr && gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (position_ >= text_.size()) return traits_type::eof();
    const std::size_t n = std::min(chunk_, text_.size() - position_);
    char* begin = text_.data() + position_;
    setg(begin, begin, begin + n);
    position_ += n;
    return traits_type::to_int_type(*begin);
  }
  int_type uflow() override {
    if (chunk_ != 0) return std::streambuf::uflow();
    return position_ < text_.size() ? traits_type::to_int_type(text_[position_++]) : traits_type::eof();
  }

 private:
  std::string text_;
  std::size_t chunk_;
  std::size_t position_ = 0;
};

TEST(Csv_read, lines_end_at_lf_cr_and_cr_lf_in_any_buffer) {
  const std::string text = "first\nsecond\rthird\r\nfourth line\r\n\nlast";
  for (std::size_t chunk : {0u, 1u, 2u, 3u, 7u, 1000u}) {
    SCOPED_TRACE(chunk);
    Chunked_buffer buffer(text, chunk);
    std::istream in(&buffer);
    std::string line = ">";
    hv::read_line(in, line);
    EXPECT_EQ(line, ">first") << "appends to what the string held";
    std::string lines;
    for (int i = 0; i < 5; ++i) {
      std::string l;
      hv::read_line(in, l);
      lines += l + "|";
    }
    EXPECT_EQ(lines, "second|third|fourth line||last|");
    EXPECT_TRUE(in.eof());
    EXPECT_TRUE(in.fail());
    std::string after = "kept";
    hv::read_line(in, after);
    EXPECT_EQ(after, "kept") << "a failed stream gives nothing";

    Chunked_buffer table_buffer("a,\"b\r\nc\"\r\n1,2\r\n", chunk);
    std::istream table_in(&table_buffer);
    hv::CSV_data t;
    t.read(table_in, ',');
    EXPECT_EQ(typed_shape(t), "a|b\nc/#1|#2/");
  }
}

TEST(Csv_read, guessed_delimiter_prefers_more_than_one_column) {
  hv::CSV_data t;
  std::istringstream tabbed("a long text\tb\n1\t2");
  t.read_auto_delimiter(tabbed);
  EXPECT_EQ(typed_shape(t), "a long text|b/#1|#2/");
  EXPECT_EQ(t.text_pool.size(), 1u);
  std::istringstream numbers("1\n2\n3");
  t.read_auto_delimiter(numbers);
  EXPECT_EQ(typed_shape(t), "#1/#2/#3/");
  std::istringstream both("a,b\tc\n1,2\t3");
  t.read_auto_delimiter(both);
  EXPECT_EQ(typed_shape(t), "a|b\tc/#1|2\t3/");

  // A stream that cannot seek back keeps the comma reading.
  Chunked_buffer unseekable("a\tb\n1\t2", 4);
  std::istream in(&unseekable);
  t.read_auto_delimiter(in);
  EXPECT_EQ(typed_shape(t), "a\tb/1\t2/");
}

// Forces the parse worker count while it lives.
class Worker_count {
 public:
  explicit Worker_count(int n) { hv::set_physical_core_override(n); }
  ~Worker_count() { hv::set_physical_core_override(0); }
  Worker_count(const Worker_count&) = delete;
  Worker_count& operator=(const Worker_count&) = delete;
};

std::string large_input(int lines) {
  std::string text = "index,value,label,note\n";
  for (int i = 0; i < lines; ++i) {
    text += std::to_string(i) + ',' + std::to_string(i * 0.25) + ",label " + std::to_string(i % 13) + ',';
    if (i % 1000 == 0) text += "\"two\nlines, " + std::to_string(i) + "\"";
    else if (i % 7 == 0) text += "x";
    text += i % 5 == 0 ? "\r\n" : "\n";
  }
  return text;
}

// Everything about a table that a fault in the workers could change: the cells' text and type,
// and the pool.
std::string fingerprint(const hv::CSV_data& t) {
  return typed_shape(t) + "pool " + std::to_string(t.text_pool.size());
}

TEST(Csv_read, one_worker_many_workers_and_the_deferred_path_agree) {
  const std::string text = large_input(200000);
  std::string one, many, nested;
  {
    Worker_count forced(1);
    one = fingerprint(read_table(text));
  }
  {
    Worker_count forced(8);
    many = fingerprint(read_table(text));
    // Inside a pool task the workers are deferred and run on the reading thread.
    auto task = hv::future<int>(hv::future_launch_queued, std::function<int()>([&] {
      nested = fingerprint(read_table(text));
      return 0;
    }));
    task->get();
  }
  ASSERT_FALSE(one.empty());
  EXPECT_EQ(one.size(), many.size());
  EXPECT_TRUE(one == many) << "8 workers differ from 1";
  EXPECT_TRUE(one == nested) << "the deferred path differs";
  const hv::CSV_data t = read_table(text);
  EXPECT_EQ(t.row_count(), 200001);
  EXPECT_EQ(t.column_count(), 4);
  EXPECT_EQ(t.text_pool.size(), 200u + 3u);  // the two-line notes, and "label 10" to "label 12"
  EXPECT_EQ(hv::cell_to_string(t.columns[3][1001]), "two\nlines, 1000");
}

// A buffer whose source fails after `good` bytes, as a broken file or a damaged compressed
// stream does.
class Failing_buffer : public std::streambuf {
 public:
  Failing_buffer(std::string text, std::size_t good) : text_(std::move(text)), good_(good) {}

 protected:
  int_type underflow() override {
    if (position_ >= good_) throw std::runtime_error("the source failed");
    const std::size_t n = std::min<std::size_t>(16, good_ - position_);
    char* begin = text_.data() + position_;
    setg(begin, begin, begin + n);
    position_ += n;
    return traits_type::to_int_type(*begin);
  }

 private:
  std::string text_;
  std::size_t good_;
  std::size_t position_ = 0;
};

TEST(Csv_read, a_failing_stream_ends_every_worker_before_the_error_leaves) {
  const std::string text = large_input(20000);
  for (int workers : {1, 8}) {
    Worker_count forced(workers);
    Failing_buffer buffer(text, text.size() / 2);
    std::istream in(&buffer);
    hv::CSV_data t;
    EXPECT_ANY_THROW(t.read(in, ','));
    // The workers held the table and the queue of that read; they are gone now, so the table
    // can be reused at once.
    std::istringstream next("a,b");
    EXPECT_TRUE(t.read_auto_delimiter(next));
    EXPECT_EQ(typed_shape(t), "a|b/");
  }
}

TEST(Csv_read, physical_core_count_has_an_override_and_a_floor) {
  EXPECT_EQ(hv::physical_core_count(0), 1);
  EXPECT_EQ(hv::physical_core_count(6), 6);
  EXPECT_GE(hv::physical_core_count(), 1);
  {
    Worker_count forced(3);
    EXPECT_EQ(hv::physical_core_count(), 3);
    EXPECT_EQ(hv::physical_core_count(6), 3);
  }
  {
    Worker_count forced(-2);
    EXPECT_EQ(hv::physical_core_count(), 1);
  }
  EXPECT_EQ(hv::physical_core_count(6), 6);
}

}  // namespace
