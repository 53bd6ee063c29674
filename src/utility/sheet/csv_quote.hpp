#pragma once
// Quoting of a text for the delimited-text form, shared by the writer and the loader of old
// spreadsheet archives.

#include <string>
#include <string_view>

namespace hv {

// Whether the writer quotes the text: it holds a character other than a letter, digit,
// underscore, '.', '+' and '-' (the "C" locale's classes, whatever the process locale).
bool csv_needs_quotes(std::string_view text);

// Appends the text between double quotes in a form that the reader gives back exactly.
// Normally every double quote is doubled. The reader does not count a quote that follows a
// backslash, so a text with a backslash right before a quote, or at its end, would run on to
// the end of the input: such a text writes each of its quotes as backslash and quote
// instead, and puts a blank, which the reader trims, between a final backslash and the
// closing quote.
void append_quoted_csv_text(std::string& out, std::string_view text);

}  // namespace hv
