#pragma once
// Whether a search's results were found on the data its settings now hold. Four things tell
// results found on other data from fits of these data:
// - their stored context names variables the settings' data lack (the data were replaced or
//   their columns renamed since): their formulas read other columns of these data by position;
// - the values of the data changed since their front was found (an edit of the sheet): their
//   formulas read the same columns, but their errors were measured on other values;
// - the variables are normalised otherwise since (the Prepare tab): a formula found on a
//   normalised variable reads it in other units than the data now give it in;
// - the preparation gives the search other rows or values (smoothing, missing values,
//   outliers, a row filter, the weights, the split; a normalisation too, which its own mark
//   tells first): the formulas mean what they meant, but their errors were measured on other
//   rows or other values than a search reads now. A change of these settings that leaves every
//   row and value the search reads as it was (a filter that keeps every row, rows without a
//   value left out that were left out anyway, a step on a variable no formula reads) changes
//   nothing.
// Either way neither their errors nor any figure computed from them here describes these data.
// An undone edit brings the values, and so the results, back; so does the preparation set back.

#include "math/data/variable_options.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace math {
class Data_set;
}

namespace evo {

class Base_settings;
class Original_settings;
class Results;

// The variables the results' formulas were found on that the settings' data lack, in the
// results' order; empty for results without a stored context or without members. A computed
// input of the search (a formula of the columns, named in parentheses as "(delay(x, 1))" or
// "(t^2)") is there while the data have every column its formula names.
std::vector<std::string> variables_missing_from_data(const Results& results, const Base_settings& settings);

// The settings' columns (indexes into their variables) the results' search read: those its
// stored context names and those its computed inputs' formulas read, in the order of its
// inputs, each once; every column for results without a stored context.
std::vector<std::size_t> columns_read(const Results& results, const Base_settings& settings);

// Whether the settings' target asks another question than the one the results' formulas
// answer, so that shown under it they would read otherwise: another target or another use of
// the functions' values, or an input of a function, by its place, that is no longer the one
// the search read there (the inputs in another order, another expression, one left out). An
// input added after the last changes nothing. False for results without a stored context or
// without members.
bool asks_otherwise(const Results& results, const Base_settings& settings);
// A digest of the data's values: the number of series, and every column of every series with
// its length and values in order (+0 and -0 alike, every NaN alike). The row weights, which
// the search's weight expression sets, are no part of it. Remembered for the data set's current
// version (its hash, which every change of values renews), so asking again costs nothing.
std::uint64_t data_values_digest(const math::Data_set& data);

// A variable's name and how it is prepared.
using Normalized_variable = std::pair<std::string, Variable_options>;

// The normalisation that counts for the results: each variable their stored context names
// (the settings' own names for results without one) that the settings have and normalise,
// with its options there, in the context's order. A variable left as it is counts for nothing,
// so that one added to the data changes nothing.
std::vector<Normalized_variable> normalized_variables(const Results& results, const Base_settings& settings);
// A digest of such a list: every name with its normalisation's texts and effective numbers
// (every NaN alike).
std::uint64_t normalization_digest(const std::vector<Normalized_variable>& variables);

// A digest of the rest of the preparation that counts for the results: the search's weight
// expression and, for each variable of the settings, its smoothing, missing-value choice,
// outlier removal and row filter, each with its parameters while it is on (as
// Variable_options compares them). A variable the results' stored context does not name (the
// search did not read it) counts only with the steps that leave rows out. Nothing prepared
// counts for nothing, so that a variable added to the data changes nothing.
std::uint64_t preparation_digest(const Results& results, const Base_settings& settings);

// A digest of the rows and values the search reads, taken from the views the settings' search
// runs on as the one builder of every search makes them (make_search_settings): for the
// training and the validation view the rows kept (row filters, outliers, rows without a value
// left out, the split) with their weights, and at each row the value of every variable the
// relation of the results' search reads (the target side, the computed inputs of either side,
// the functions' arguments) as the search reads it: smoothed, filled in, normalised, computed;
// and the rows each function leaves to the history of lagged values. A change of any step on
// any variable that leaves every such row and value as it was changes nothing. The variables
// are those the results' mark names (Results::prepared_rows_read) when it names them. Remembered
// for the last few settings and data versions asked about.
std::uint64_t prepared_rows_digest(const Results& results, const Original_settings& settings);

// The results' front marked as found on the settings' data as they are now, prepared as
// they are now.
void mark_found_on_current_data(Results& results, const Original_settings& settings);
// The same for results without a mark yet: what holds results when their data or their
// preparation are about to change, or installs results read from a file, knows they were
// found on the data until then. The normalisation is marked only on results with members; its
// options become known when a digest read from a file is that of the settings'.
void mark_found_on_current_data_if_unknown(Results& results, const Original_settings& settings);

// Whether the values of the settings' data differ from those the results' members were found
// on; false for results without members or without a mark.
bool data_values_changed(const Results& results, const Original_settings& settings);

// Whether the variables are normalised otherwise than when the results' members were found;
// false for results without members or without a mark of their normalisation.
bool normalization_changed(const Results& results, const Base_settings& settings);

// Whether the preparation gives the search other rows or values than those the results'
// members were found on (prepared_rows_digest); for results read from a file that tells only
// the preparation's settings (or rows of a version before), whether those differ
// (preparation_digest) until the rows are known; false for results without members or without
// a mark of their preparation.
bool preparation_changed(const Results& results, const Original_settings& settings);

// Whether a project file's mark of what the results' members were found on could not be read
// (Results::data_mark_unreadable); false for results without members.
bool data_mark_unreadable(const Results& results);

// Variables missing from the data, values changed, the variables prepared otherwise since, or
// a mark that could not be read.
bool found_on_other_data(const Results& results, const Original_settings& settings);

// ---- The mark in a project file ----
// What results were found on travels in a project file in their search's optional settings,
// put there only while the file is written: "results.data_digest", the digest of the values
// (data_values_digest), "results.normalization_digest", the digest of the normalisation
// (normalization_digest), "results.preparation_digest", the digest of the rest of the
// preparation's settings (preparation_digest), "results.prepared_rows_digest", the digest of the
// rows and values that preparation gave (prepared_rows_digest), and "results.front_digest", the
// digest of the front they belong to (front_digest), each 16 lowercase hexadecimal digits;
// beside the rows' digest "results.prepared_rows_version", "2 " and that digest again: how it
// was taken, and "results.prepared_rows_read", one "name" child per variable whose values it
// holds (Results::prepared_rows_read; without it, those the results' context reads). A rows digest without that key, or with another text in it (a version before
// wrote the digest, or wrote it again and kept a key it does not know), was taken from other
// views than the search's and is not compared: the results are compared by the preparation's
// settings until the rows are known, as in a file that tells no rows. The option tree is the part of the
// file every reader keeps whole without knowing its keys, so the file stays readable by the
// program's older versions, which ignore the keys; they also keep them when they save the
// project again, after a search of theirs may have replaced the front. A mark whose front
// digest is not that of the front read with it is therefore not that front's, and is ignored:
// such results were found on the data stored with them, as in every file without a mark. A
// mark without the normalisation's digest or without the preparation's (older versions write
// none) says nothing of it: the results were found on the one stored with them; one with the
// preparation's settings but not its rows (the version before) is compared by those settings
// until the rows are known. A key of the mark of this front that is there but holds no digest
// (empty, cut, not hexadecimal) makes the mark unreadable: the results are found on other data
// until a search marks them anew, the search log says so, and the file written again keeps
// it unreadable (an empty preparation digest).

// A digest of the front: its members' errors and sizes, and the text of its resume records.
std::uint64_t front_digest(const Results& results);
// Puts the results' mark into the settings' options; results with no members or no mark put
// none, and take out one that is there.
void write_data_mark(const Results& results, Base_settings& settings);
// Takes the mark out of the settings' options, if any; the results take it over when it is
// their front's. The mark is read from where write_data_mark puts it, the first branch of its
// name; every copy of its keys elsewhere in the options' branches of that name goes too.
void read_data_mark(Results& results, Base_settings& settings);
// Takes the mark out of the settings' options, every copy of it.
void erase_data_mark(Base_settings& settings);

}  // namespace evo
