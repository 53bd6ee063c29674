#pragma once
// Indicator columns for source columns that hold neither numbers nor times: one column per
// selected word of a free-text column, or per selected value of a column of labels, holding
// the integers 1 and 0. At most 100 such columns per source column.

#include "utility/sheet/column_job.hpp"

#include <string>

namespace hv {

// When the column reads as free text (several words per cell): one column per qualifying
// word, named "<column>_<word>" with the word in lower case; true. False, with nothing added,
// when it is no free text or holds fewer than two distinct words.
bool make_text_columns(const Spreadsheet_data& source, int column, Process_column_result& result);

// One column per qualifying distinct value, named "<column>_<value>" (possibly none). Always true.
bool make_categorical_columns(const Spreadsheet_data& source, int column,
                              Process_column_result& result);

// True when `word` occurs in `text` with no ASCII letter or digit right before or after it,
// ignoring ASCII case. False when either is empty.
bool contains_word(const std::string& text, const std::string& word);

}  // namespace hv
