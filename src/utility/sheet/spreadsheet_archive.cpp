// The archive forms of the cell table and the spreadsheet, and the spreadsheet's own file.
// Every serialize operation is instantiated here once, for the text and XML archives.

#include "utility/sheet/spreadsheet_data.hpp"

#include "utility/archive_collection.hpp"
#include "utility/archive_error.hpp"
#include "utility/archive_io.hpp"
#include "utility/compressed_archive.hpp"
#include "utility/sheet/csv_quote.hpp"

#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/export.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <boost/uuid/uuid_serialize.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace hv {
namespace {

using boost::serialization::make_nvp;

// The columns of an old file, each a vector of strings; no stored count is trusted.
struct Column_items {
  template <class Archive>
  static void load(Archive& ar, std::vector<std::string>& column) {
    auto items = archived_vector(column);
    ar >> make_nvp("item", items);
  }
};

// The text that turns the columns of an old file into the table: one line per row of the
// first column, every entry quoted so that the reader types it. A column shorter than the
// first gives empty cells.
std::string version0_text(const std::vector<std::vector<std::string>>& data) {
  std::string text;
  const std::size_t rows = data.empty() ? 0 : data.front().size();
  for (std::size_t i = 0; i < rows; ++i) {
    for (std::size_t j = 0; j < data.size(); ++j) {
      if (j != 0) text.push_back(',');
      append_quoted_csv_text(text, i < data[j].size() ? data[j][i] : std::string());
    }
    text.push_back('\n');
  }
  return text;
}

// The library loads an object of any class version the file states; a layout from a later
// program must not be read as this one.
void check_version(const char* what, unsigned int version, unsigned int newest) {
  if (version > newest) {
    throw archive_error(std::string("invalid archive: ") + what + " class version " +
                        std::to_string(version) + " is newer than this program reads (" +
                        std::to_string(newest) + ")");
  }
}

}  // namespace

template <class Archive>
void CSV_data::save(Archive& ar, unsigned int /*version*/) const {
  const std::string csv_text = to_string();
  ar << make_nvp("csv_text", csv_text);
}

template <class Archive>
void CSV_data::load(Archive& ar, unsigned int version) {
  check_version("hv::CSV_data", version, 0);
  std::string csv_text;
  ar >> make_nvp("csv_text", csv_text);
  std::istringstream in(std::move(csv_text));
  read(in, ',');
}

template <class Archive>
void CSV_data::serialize(Archive& ar, unsigned int version) {
  boost::serialization::split_member(ar, *this, version);
}

template <class Archive>
void Spreadsheet_data::save(Archive& ar, unsigned int /*version*/) const {
  ar << make_nvp("name", name);
  ar << make_nvp("csv", csv);
}

template <class Archive>
void Spreadsheet_data::load(Archive& ar, unsigned int version) {
  check_version("hv::Spreadsheet_data", version, 1);
  ar >> make_nvp("name", name);
  if (version == 0) {
    // Older files carry two identifiers, which nothing uses any more.
    boost::uuids::uuid uuid;
    ar >> make_nvp("uuid", uuid);
    ar >> make_nvp("parent_uuid", uuid);
    std::vector<std::vector<std::string>> data;
    auto columns = archived_vector<Column_items>(data);
    ar >> make_nvp("data", columns);
    csv.clear();
    std::istringstream in(version0_text(data));
    csv.read(in, ',');
  } else {
    ar >> make_nvp("csv", csv);
  }
  update_byte_count();
}

template <class Archive>
void Spreadsheet_data::serialize(Archive& ar, unsigned int version) {
  boost::serialization::split_member(ar, *this, version);
}

bool Spreadsheet_data::save_to_stream(std::ostream& out) const {
  save_compressed_xml(out, [this](boost::archive::xml_oarchive& archive) {
    archive << make_nvp("spreadsheet", *this);
  });
  return true;
}

bool Spreadsheet_data::load_from_stream(std::istream& in) {
  return load_compressed_xml(in, [this](Xml_iarchive& archive) {
    archive >> make_nvp("spreadsheet", *this);
  });
}

#define HV_SPREADSHEET_ARCHIVES(Archive)                                           \
  template void CSV_data::serialize<Archive>(Archive&, unsigned int);             \
  template void Spreadsheet_data::serialize<Archive>(Archive&, unsigned int);

HV_SPREADSHEET_ARCHIVES(boost::archive::text_oarchive)
HV_SPREADSHEET_ARCHIVES(hv::Text_iarchive)
HV_SPREADSHEET_ARCHIVES(boost::archive::xml_oarchive)
HV_SPREADSHEET_ARCHIVES(hv::Xml_iarchive)

#undef HV_SPREADSHEET_ARCHIVES

}  // namespace hv

// A project holds its spreadsheets through shared pointers, so they are tracked; their pointer
// serializers are made here so that every archive of a spreadsheet is written alike, whatever
// else a program links.
#define HV_POINTER_SERIALIZERS(Archive) \
  template struct boost::archive::detail::ptr_serialization_support<Archive, hv::Spreadsheet_data>;
HV_POINTER_SERIALIZERS(boost::archive::text_oarchive)
HV_POINTER_SERIALIZERS(hv::Text_iarchive)
HV_POINTER_SERIALIZERS(boost::archive::xml_oarchive)
HV_POINTER_SERIALIZERS(hv::Xml_iarchive)
#undef HV_POINTER_SERIALIZERS
