/*
 * Exercises saving and loading of whole archives in XML and text form, mostly with damaged input.
 * A Record is saved, the resulting string is altered with replaced(), and xml_error() or
 * text_error() loads it and hands back the message of the hv::archive_error, so a test can look
 * for a phrase in it. An empty message means that the load succeeded. Other tests check that
 * values survive a round trip and that a failed load leaves the target object as it was.
 */
#include "utility/archive_io.hpp"

#include "utility/archive_collection.hpp"

#include <boost/serialization/string.hpp>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace archive_io_test {

// The default name holds characters that XML must escape, and counts holds a negative number.
// Equality compares the three members, which is what the round-trip test relies on.
struct Record {
  std::string name = "a <b> & c";
  std::vector<int> counts{3, -4};
  int last = 7;

  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    auto c = hv::archived_vector(counts);
    ar& boost::serialization::make_nvp("name", name);
    ar& boost::serialization::make_nvp("counts", c);
    ar& boost::serialization::make_nvp("last", last);
  }
  bool operator==(const Record&) const = default;
};

// A record whose loader fails with an exception that is no archive exception.
struct Throwing {
  int kind = 0;
  template <class Archive>
  void serialize(Archive& ar, unsigned int) {
    ar& boost::serialization::make_nvp("kind", kind);
    // The branch exists just for loading archives, so an object with kind 1 or 2 can still be
    // saved. By the time it throws, kind has already been read into the object being loaded.
    if constexpr (!Archive::is_saving::value) {
      if (kind == 1) throw std::bad_alloc();
      if (kind == 2) throw std::runtime_error("a loader's own failure");
    }
  }
};

std::string xml_of(const Record& r) {
  std::ostringstream os;
  hv::save_xml_archive(os, "record", r);
  return os.str();
}

std::string text_of(const Record& r) {
  std::ostringstream os;
  hv::save_text_archive(os, r);
  return os.str();
}

// Changes the first occurrence alone. When `from` is absent the test is marked as failed and the
// text comes back unaltered, so a case cannot pass unnoticed on undamaged input.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The message of the hv::archive_error that loading raises ("" when it loads); any other
// exception fails the test.
std::string xml_error(const std::string& xml) {
  Record r;
  try {
    hv::load_xml_archive(xml, "record", r);
  } catch (const hv::archive_error& e) {
    return e.what();
  }
  return "";
}

// The counterpart of xml_error for the text form, with the same meaning of an empty result.
std::string text_error(const std::string& text) {
  Record r;
  try {
    hv::load_text_archive(text, r);
  } catch (const hv::archive_error& e) {
    return e.what();
  }
  return "";
}

TEST(Archive_io, round_trips_in_both_forms_and_from_a_stream) {
  Record r;
  // A line break inside a string must survive both forms, so it may not be taken for a separator.
  r.name = "line\nbreak";
  r.counts = {1, 2, 3};
  Record xml_back, text_back, stream_back;
  hv::load_xml_archive(xml_of(r), "record", xml_back);
  hv::load_text_archive(text_of(r), text_back);
  std::istringstream in(xml_of(r));
  hv::load_xml_archive(in, "record", stream_back);
  EXPECT_EQ(xml_back, r);
  EXPECT_EQ(text_back, r);
  EXPECT_EQ(stream_back, r);
}

TEST(Archive_io, damaged_xml_tags_are_archive_errors_and_never_read_past_a_name) {
  const std::string xml = xml_of(Record());
  // A name of a million letters shows that a tag's length in the input does not carry over into
  // the error message; the bound of 300 characters below checks that.
  const std::string huge(1'000'000, 'l');
  struct Case {
    const char* what;
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {"closing tag longer than expected", replaced(xml, "</last>", "</lastlong>"), "</lastlong> ends <last>"},
      {"closing tag a megabyte long", replaced(xml, "</last>", "</" + huge + ">"), "ends <last>"},
      {"closing tag shorter", replaced(xml, "</last>", "</la>"), "</la> ends <last>"},
      {"start tag renamed", replaced(xml, "<last>", "<lost>"), "<lost> stands where <last> belongs"},
      {"start tag a megabyte long", replaced(xml, "<last>", "<" + huge + ">"), "stands where <last> belongs"},
      {"outermost closing tag differs", replaced(xml, "</record>", "</recordx>"), "</recordx> ends <record>"},
      {"element missing", replaced(xml, "<last>7</last>", ""), "element <last> is missing"},
  };
  for (const Case& c : cases) {
    const std::string message = xml_error(c.input);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_LT(message.size(), 300u) << c.what;
  }
}

TEST(Archive_io, a_cut_or_damaged_xml_trailer_is_an_archive_error) {
  const std::string xml = xml_of(Record());
  // Index just past the object's closing tag, so that the cuts below leave the object itself whole
  // and damage what comes after it.
  const std::size_t object_end = xml.find("</record>") + std::string("</record>").size();
  // The cases are: nothing after the object, one further character, a trailer short of its last
  // four characters, a trailer with another name, and an opening tag in place of the closing one.
  for (const std::string& cut : {xml.substr(0, object_end), xml.substr(0, object_end + 1),
                                 xml.substr(0, xml.size() - 4), replaced(xml, "</boost_serialization>", "</boost>"),
                                 replaced(xml, "</boost_serialization>", "<boost_serialization>")}) {
    EXPECT_NE(xml_error(cut).find("truncated archive"), std::string::npos) << cut;
  }
  // What follows the trailer is not the archive's.
  EXPECT_EQ(xml_error(xml + "more"), "");
}

TEST(Archive_io, the_header_must_have_its_fixed_form) {
  const std::string xml = xml_of(Record());
  const std::string text = text_of(Record());
  for (const std::string& bad :
       {std::string(), std::string("<?xml version=\"1.0\"?>"),
        replaced(xml, "\"serialization::archive\"", "\"serialization::archive" + std::string(100000, 'x') + "\""),
        replaced(xml, "\"serialization::archive\"", "\"serialization\""),
        replaced(xml, " version=\"", " signature=\"serialization::archive\" version=\""),
        replaced(xml, "version=\"18\">", "version=\"x\">"), text}) {
    EXPECT_NE(xml_error(bad).find("invalid archive"), std::string::npos) << bad.substr(0, 200);
  }
  // The two attributes may come in either order and with more than one blank between them.
  EXPECT_EQ(xml_error(replaced(xml, "signature=\"serialization::archive\" version=\"18\"",
                               "version=\"18\"  signature=\"serialization::archive\"")),
            "");
  // The text header is a length, a blank, the signature and a version. "serialization::archive"
  // has 22 characters, so 23 is refused, as are a missing or non-numeric version, a leading blank
  // and an XML archive.
  for (const std::string& bad :
       {std::string(), std::string("3000000000 "), std::string("22 serialization::archive"),
        std::string("22 serialization::archive x"), std::string("23 serialization::archive 18"),
        replaced(text, "22 ", " 22 "), xml}) {
    EXPECT_NE(text_error(bad).find("not a text serialization archive"), std::string::npos) << bad.substr(0, 200);
  }
}

TEST(Archive_io, a_stored_text_longer_than_the_input_is_refused_before_it_is_sized) {
  Record r;
  r.name = "abc";
  const std::string text = text_of(r);
  // Three characters, the blank, the digit and the blank, stand between the match and the string's
  // first byte. What follows them is the number of bytes left, and adding 1 gives the smallest
  // length that is too long.
  const std::string just_beyond = std::to_string(text.size() - text.find(" 3 abc") - 3 + 1);
  for (const std::string& length : {just_beyond, std::string("3000000000"), std::string("1099511627776"),
                                    std::string("18446744073709551615"), std::string("-1")}) {
    // Putting in a longer number moves the string along but leaves the count of bytes after it the
    // same, so just_beyond stays exact.
    const std::string bad = replaced(text, " 3 abc", " " + length + " abc");
    const std::string message = text_error(bad);
    EXPECT_NE(message.find("bytes left"), std::string::npos) << length << ": " << message;
  }
  // The exact length still loads, up to the last byte of the input.
  EXPECT_EQ(text_error(text), "");
}

TEST(Archive_io, any_loader_failure_is_an_archive_error_and_leaves_the_object_as_it_was) {
  Record kept;
  kept.name = "kept";
  kept.counts = {9};
  Record changed;
  changed.last = 8;
  // The object is complete in this text and just the trailer is gone. The load therefore fails
  // after last = 8 has been read, and kept must still not show it.
  const std::string cut = xml_of(changed).substr(0, xml_of(changed).find("</boost_serialization>"));
  EXPECT_THROW(hv::load_xml_archive(cut, "record", kept), hv::archive_error);
  // Here the failure comes at the third member, when name and counts have already been read.
  EXPECT_THROW(hv::load_text_archive(replaced(text_of(changed), " 8", " x"), kept), hv::archive_error);
  EXPECT_EQ(kept.name, "kept");
  EXPECT_EQ(kept.counts, std::vector<int>{9});
  EXPECT_EQ(kept.last, 7);

  // Kind 1 throws std::bad_alloc and kind 2 a std::runtime_error. Both must arrive as
  // hv::archive_error, the second with its own text in the message.
  for (const int kind : {1, 2}) {
    Throwing t;
    t.kind = kind;
    std::ostringstream os;
    hv::save_xml_archive(os, "t", t);
    Throwing back;
    try {
      hv::load_xml_archive(os.str(), "t", back);
      ADD_FAILURE() << kind;
    } catch (const hv::archive_error& e) {
      EXPECT_NE(std::string(e.what()).find(kind == 1 ? "out of memory" : "a loader's own failure"),
                std::string::npos)
          << e.what();
    }
    // The loader had read 1 or 2 before it threw, so a 0 here shows that the partly loaded value
    // did not reach the caller's object.
    EXPECT_EQ(back.kind, 0);
  }
}

}  // namespace archive_io_test
