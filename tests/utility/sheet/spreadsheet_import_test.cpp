/*
 * Runs parse_spreadsheet on small tables and checks what comes out: cells, types, notes, and the
 * time data left in the record. The import helpers gather all of it into one Imported value, so
 * that runs with different worker counts can be compared with a single ==. Forced_workers sets the
 * worker count and has to stay alive for the whole import. The last tests fail the workers on
 * purpose through the thread pool, and check the order in which notes are kept and visited.
 */
#include "utility/sheet/spreadsheet_import.hpp"

#include "utility/future.hpp"
#include "utility/sheet/import_fixtures.hpp"
#include "utility/sheet/import_notes.hpp"
#include "utility/task_test_support.hpp"

#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace pt = boost::posix_time;
namespace gr = boost::gregorian;
using plx_test::column;
using plx_test::column_texts;
using plx_test::Forced_workers;
using plx_test::sheet_of_columns;

// Everything an import produces, comparable as a whole.
struct Imported {
  // Indexed [column][row], with the description in row 0 and the name in row 1.
  std::vector<std::vector<std::string>> cells;  // by column
  std::vector<std::vector<int>> types;
  hv::Spreadsheet_data::Notes notes;
  // One entry for each output column, not source column; the same holds for scales.
  std::vector<bool> is_time;
  std::vector<std::string> scales;
  std::string name;
  int rows = 0;

  // A new field has to be compared here as well, or a difference in it between two runs goes
  // unnoticed.
  bool operator==(const Imported& o) const {
    return cells == o.cells && types == o.types && notes == o.notes && is_time == o.is_time &&
           scales == o.scales && name == o.name && rows == o.rows;
  }
};

// The record works both ways: the caller may set fallback_names before the call, and the import
// fills is_time_column and time_scales.
Imported import(const hv::Spreadsheet_data& source, hv::Spreadsheet_parse_result& record) {
  const hv::Spreadsheet_data out = hv::parse_spreadsheet(record, source);
  Imported i;
  for (int c = 0; c < out.csv.column_count(); ++c) {
    i.cells.push_back(column_texts(out.csv, c));
    std::vector<int> types;
    for (const hv::CSV_cell& cell : out.csv.columns[c]) types.push_back(cell.type);
    i.types.push_back(types);
  }
  i.notes = out.notes();
  i.is_time = record.is_time_column;
  for (const hv::Time_scale& s : record.time_scales)
    i.scales.push_back(pt::to_simple_string(s.origin) + " / " + std::to_string(s.unit));
  i.name = out.name;
  i.rows = out.csv.row_count();
  // Checked on every import that goes through this helper. For the mixed table, 11 columns of 10
  // rows give 96 + 880 = 976.
  EXPECT_EQ(out.byte_count(), 96u + 8u * static_cast<unsigned>(out.csv.column_count()) *
                                        static_cast<unsigned>(i.rows));
  return i;
}

Imported import(const hv::Spreadsheet_data& source) {
  hv::Spreadsheet_parse_result record;
  return import(source, record);
}

// Numbers, dates, numbers, labels, free text, and a column that leaves the output.
hv::Spreadsheet_data mixed_source() {
  return sheet_of_columns({
      {"length", "x", "1", "2", "3", "4", "n/a", "6", "7", "8"},
      {"", "t", "1/1/2024", "1/8/2024", "1/15/2024", "", "1/22/2024", "1/29/2024", "2/5/2024", "2/12/2024"},
      {"", "y", "0.5", "1.5", "2.5", "3.5", "4.5", "5.5", "6.5", "7.5"},
      {"", "colour", "red", "red", "blue", "green", "blue", "red", "7", "green"},
      {"", "remark", "big dog", "small dog", "big cat", "cat", "", "dog", "big", "small"},
  });
}

TEST(ParseSpreadsheet, TypesEveryColumnInSourceOrder) {
  const hv::Spreadsheet_data source = mixed_source();
  hv::Spreadsheet_parse_result record;
  const Imported out = import(source, record);

  std::vector<std::string> names;
  for (const auto& c : out.cells) names.push_back(c[1]);
  // Three columns stay single, colour gives one column for each of its 4 labels and remark one for
  // each of its 4 words, 11 in all. Within a group the new columns are sorted by label, and the
  // groups keep the source order.
  EXPECT_EQ(names, (std::vector<std::string>{"x", "t", "y", "colour_7", "colour_blue", "colour_green",
                                             "colour_red", "remark_big", "remark_cat", "remark_dog",
                                             "remark_small"}));
  EXPECT_EQ(out.rows, 10);
  EXPECT_EQ(out.name, "");
  EXPECT_EQ(out.cells[0][0], "length");
  EXPECT_EQ(out.is_time, (std::vector<bool>{false, true, false, false, false, false, false, false,
                                            false, false, false}));
  ASSERT_EQ(record.time_scales.size(), 11u);
  EXPECT_EQ(record.time_scales[1].origin, pt::ptime(gr::date(2024, 1, 1)));
  // The unit is in seconds, so 86400 counts in days. A column without times has no origin and unit
  // 0.
  EXPECT_EQ(record.time_scales[1].unit, 86400);
  EXPECT_TRUE(record.time_scales[0].origin.is_not_a_date_time());
  EXPECT_EQ(record.time_scales[0].unit, 0);
  // Days from 1 January: 1/8/2024 is 7 and 2/12/2024 is 42. The blank date stays blank and does
  // not become 0.
  EXPECT_EQ(out.cells[1], (std::vector<std::string>{"", "t", "0", "7", "14", "", "21", "28", "35", "42"}));
  // Red stands in the first, second and sixth data rows, so only these hold 1.
  EXPECT_EQ(out.cells[6], (std::vector<std::string>{"", "colour_red", "1", "1", "0", "0", "0", "1", "0", "0"}));
  // The word is found inside "big cat" as well as alone, and the empty remark gives 0, not a
  // blank.
  EXPECT_EQ(out.cells[8], (std::vector<std::string>{"", "remark_cat", "0", "0", "1", "1", "0", "0", "0", "0"}));

  // x holds n/a among numbers: one output column, so the note goes under its output index;
  // colour holds a number among labels and becomes several columns: a table note.
  const hv::Spreadsheet_data::Notes expected = {
      {-1, {"Column colour: contains mixed data types (the three data types are numeric, text, and time)"}},
      {0, {"contains mixed data types (the three data types are numeric, text, and time)"}}};
  EXPECT_EQ(out.notes, expected);
}

TEST(ParseSpreadsheet, OutputDoesNotDependOnTheWorkers) {
  const hv::Spreadsheet_data source = mixed_source();
  // Kept to show at the end that the import leaves its source as it was.
  const std::vector<std::string> before = column_texts(source.csv, 1);
  Imported one, eight, nested;
  {
    Forced_workers force(1);
    one = import(source);
  }
  {
    Forced_workers force(8);
    eight = import(source);
  }
  {
    Forced_workers force(8);
    // Inside a pool future the workers are deferred and run on this thread.
    auto task = hv::future<int>(hv::future_launch_queued, std::function<int()>([&] {
                                  nested = import(source);
                                  return 0;
                                }));
    // get waits for the task, so nested is written, and the forced count still holds, before the
    // scope ends.
    task->get();
  }
  EXPECT_EQ(one, eight);
  EXPECT_EQ(one, nested);
  EXPECT_EQ(column_texts(source.csv, 1), before);
}

TEST(ParseSpreadsheet, ManyColumnsOnManyWorkersKeepTheirOrder) {
  std::vector<std::vector<std::string>> columns;
  for (int c = 0; c < 60; ++c) {
    std::vector<std::string> data;
    // Every third column, 20 of the 60, repeats the labels v0 to v3; the other 40 hold plain
    // numbers.
    for (int r = 0; r < 50; ++r) data.push_back(c % 3 == 0 ? "v" + std::to_string((r + c) % 4) : std::to_string(r * c));
    columns.push_back(column("c" + std::to_string(c), data));
  }
  const hv::Spreadsheet_data source = sheet_of_columns(columns);
  Imported one, eight;
  {
    Forced_workers force(1);
    one = import(source);
  }
  // Thread timing differs from run to run, so several repeats give an ordering mistake more
  // chances to show.
  for (int repeat = 0; repeat < 5; ++repeat) {
    Forced_workers force(8);
    eight = import(source);
    ASSERT_EQ(one, eight);
  }
  // 40 number columns stay single and 20 label columns give 4 each: 120.
  EXPECT_EQ(one.cells.size(), 40u + 20u * 4u);
}

TEST(ParseSpreadsheet, ASourceWithoutColumnsGivesNothing) {
  hv::Spreadsheet_parse_result record;
  // Filled beforehand to show that even an import without columns clears old results from the
  // record.
  record.is_time_column = {true};
  record.time_scales.resize(3);
  const hv::Spreadsheet_data out = hv::parse_spreadsheet(record, hv::Spreadsheet_data());
  EXPECT_EQ(out.csv.column_count(), 0);
  EXPECT_TRUE(out.notes().empty());
  EXPECT_TRUE(record.is_time_column.empty());
  EXPECT_TRUE(record.time_scales.empty());
}

TEST(ParseSpreadsheet, AColumnWithoutIndicatorsLeavesTheOutput) {
  // N = 20 rows of one label: no indicator column.
  std::vector<std::string> same(20, "x");
  std::vector<std::string> numbers;
  for (int i = 0; i < 20; ++i) numbers.push_back(std::to_string(i));
  // The column that drops out stands in the middle, so b moves from source index 2 to output index
  // 1, and the record's lists must shrink with it.
  const hv::Spreadsheet_data source = sheet_of_columns({column("a", numbers), column("s", same), column("b", numbers)});
  hv::Spreadsheet_parse_result record;
  const Imported out = import(source, record);
  ASSERT_EQ(out.cells.size(), 2u);
  EXPECT_EQ(out.cells[0][1], "a");
  EXPECT_EQ(out.cells[1][1], "b");
  EXPECT_EQ(record.is_time_column.size(), 2u);
  EXPECT_EQ(record.time_scales.size(), 2u);
}

TEST(ParseSpreadsheet, NamesAreRepairedWithNotesUnderOutputColumns) {
  const hv::Spreadsheet_data source = sheet_of_columns({
      column("flow rate", {"1", "2"}),
      column("", {"3", "4"}),
      column("flow rate", {"5", "6"}),
      column("2010", {"7", "8"}),
  });
  hv::Spreadsheet_parse_result record;
  // Fallback names are looked up by source column. Column 0 has its own name and ignores "unused";
  // column 1 is empty and takes "second".
  record.fallback_names = {"unused", "second"};
  const Imported out = import(source, record);
  std::vector<std::string> names;
  for (const auto& c : out.cells) names.push_back(c[1]);
  // The repeated name at index 2 has no fallback and gets its column letter, C. "2010" only
  // changes its form, as "flow rate" does, and neither change leaves a note.
  EXPECT_EQ(names, (std::vector<std::string>{"(flow rate)", "second", "C", "_2010_"}));
  const hv::Spreadsheet_data::Notes expected = {
      {1, {"no column name found, one will be generated"}},
      {2, {"a column named (flow rate) already exists, a new name will be generated"}}};
  EXPECT_EQ(out.notes, expected);
  EXPECT_EQ(record.fallback_names, (std::vector<std::string>{"unused", "second"}));
}

TEST(ParseSpreadsheet, TablesWithoutANamesRow) {
  // One row: typed, kept at one row, no names and no notes.
  const Imported one_row = import(sheet_of_columns({{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(one_row.rows, 1);
  EXPECT_EQ(one_row.cells, (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));
  EXPECT_TRUE(one_row.notes.empty());
  // The two header rows only: every column numeric, copied with both rows.
  const Imported header = import(sheet_of_columns({{"d", "x"}, {"", ""}}));
  EXPECT_EQ(header.rows, 2);
  // Both name cells are in row 1: "x" is kept, and the empty one at index 1 becomes the letter B.
  EXPECT_EQ(header.cells, (std::vector<std::vector<std::string>>{{"d", "x"}, {"", "B"}}));
}

TEST(ParseSpreadsheet, AFailedWorkerIsRaisedAndLeavesTheRecordAsItWas) {
  // Every pool thread is held busy, so the import's workers wait in the queue; resetting the
  // pool then fails them, as a worker whose typing throws would fail.
  hv::reset_future_pool();
  // hardware_concurrency may return 0 when the number is unknown, so at least one blocker is
  // started.
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  plx_test::Gate gate;
  plx_test::Counter started;
  std::vector<std::shared_ptr<hv::Future_task<int>>> blockers;
  for (unsigned i = 0; i < threads; ++i) {
    blockers.push_back(hv::future<int>(hv::future_launch_queued, std::function<int()>([&] {
                                         started.add();
                                         gate.wait();
                                         return 0;
                                       })));
  }
  // Waits until every blocker is running. One still in the queue would be counted below as if it
  // were a worker of the import.
  ASSERT_TRUE(started.wait_for(static_cast<int>(threads)));

  const hv::Spreadsheet_data source = mixed_source();
  hv::Spreadsheet_parse_result record;
  record.fallback_names = {"f"};
  record.is_time_column = {true};
  record.time_scales.resize(1);
  std::string failure;
  // Two workers, to match the two queued tasks awaited below; declared before the importer thread
  // so that the count is in force when it starts.
  Forced_workers force(2);
  // The import blocks on its workers, so it needs a thread of its own. The exception is caught
  // inside it because one that escaped a thread would end the program.
  std::thread importer([&] {
    try {
      hv::parse_spreadsheet(record, source);
    } catch (const std::runtime_error& e) {
      failure = e.what();
    }
  });
  // The deadline keeps the test from hanging if the two workers never reach the queue.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (hv::Future_thread_pool::instance()->queue().statistics().queue_queued < 2 &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Started on its own thread, so that this one stays free to open the gate for the blocked pool
  // threads.
  std::thread resetter([] { hv::reset_future_pool(); });
  // The join comes before the gate opens, so the workers have failed while every pool thread was
  // still held. It also makes failure ready to be read.
  importer.join();
  gate.open();
  resetter.join();

  EXPECT_EQ(failure, "task queue was stopped");
  // The record was filled with values a finished import would replace, so finding them unchanged
  // shows that nothing was written before the failure.
  EXPECT_EQ(record.fallback_names, (std::vector<std::string>{"f"}));
  EXPECT_EQ(record.is_time_column, (std::vector<bool>{true}));
  EXPECT_EQ(record.time_scales.size(), 1u);
}

TEST(ImportNotes, FileAndVisitNotesInOrder) {
  hv::Spreadsheet_data::Notes notes;
  hv::add_note(notes, 3, "c");
  hv::add_note(notes, "table");
  hv::add_notes(notes, 3, {"d", "e"});
  // An empty list must not create an entry, as the count of key 5 confirms below.
  hv::add_notes(notes, 5, {});
  hv::add_note(notes, 0, hv::make_column_note("x", "text"));
  std::vector<std::string> seen;
  hv::for_each_note(notes, [&](int key, const std::string& text) { seen.push_back(std::to_string(key) + ":" + text); });
  // Keys come in rising order, with the table's -1 first, whatever the order of adding; under one
  // key the notes keep the order in which they were added.
  EXPECT_EQ(seen, (std::vector<std::string>{"-1:table", "0:Column x: text", "3:c", "3:d", "3:e"}));
  EXPECT_EQ(notes.count(5), 0u);
  // The empty function throws only when it is called for a note, so the empty map below passes
  // without an exception.
  EXPECT_THROW(hv::for_each_note(notes, nullptr), std::bad_function_call);
  EXPECT_NO_THROW(hv::for_each_note(hv::Spreadsheet_data::Notes(), nullptr));
}

}  // namespace
