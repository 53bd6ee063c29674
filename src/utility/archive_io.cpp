/*
 * Implements two Boost input archives, one XML and one text, that test what they read before the
 * library acts on it. The caller's bytes become a stream, the header is matched against its fixed
 * form, and only then does init() let the library read it. From there the library calls back into
 * the archive for tags, classes, objects and pointers. Each such call first updates
 * Pointer_checks, which mirrors the library's numbering, and Pointer_ownership, which tracks
 * unclaimed allocations, and then forwards to the base class. The id overloads forward first,
 * because the value must be read before it can be judged. An XML read must end with finish(),
 * while a text archive has no trailer.
 */
#include "utility/archive_io.hpp"

#include <boost/archive/detail/archive_serializer_map.hpp>
#include <boost/archive/detail/basic_iserializer.hpp>
#include <boost/archive/impl/archive_serializer_map.ipp>
#include <boost/archive/impl/basic_text_iarchive.ipp>
#include <boost/archive/impl/basic_xml_grammar.hpp>
#include <boost/archive/impl/basic_xml_iarchive.ipp>
#include <boost/archive/impl/text_iarchive_impl.ipp>
#include <boost/archive/impl/xml_iarchive_impl.ipp>

#include <algorithm>
#include <cctype>
#include <exception>
#include <iterator>
#include <new>
#include <typeinfo>

namespace boost::archive {

// Boost keeps these member definitions in .ipp files and compiles them only for its own archive
// classes, so an archive derived from the implementation templates must instantiate them once
// itself. Without these lines the program would not link.
template class detail::archive_serializer_map<hv::Xml_iarchive>;
template class basic_xml_iarchive<hv::Xml_iarchive>;
template class xml_iarchive_impl<hv::Xml_iarchive>;
template class detail::archive_serializer_map<hv::Text_iarchive>;
template class basic_text_iarchive<hv::Text_iarchive>;
template class text_iarchive_impl<hv::Text_iarchive>;

}  // namespace boost::archive

namespace hv {

namespace {

// Its 22 characters are also the length the text header states in front of it, which
// check_text_header derives from size().
constexpr std::string_view signature = "serialization::archive";

// A name from the file, cut short for a message.
std::string shown(std::string_view name) {
  // A 50-character name becomes its first 40 characters followed by "... (50 characters)", so a
  // damaged file cannot flood the message.
  constexpr std::size_t most = 40;
  if (name.size() <= most) return std::string(name);
  return std::string(name.substr(0, most)) + "... (" + std::to_string(name.size()) + " characters)";
}

// Passed to Pointer_checks as its Readable function. The map holds the pointer serializers
// registered for this one archive type, so a class known to the program but not exported for the
// archive yields null and false.
template <class Archive>
bool readable_by(const boost::serialization::extended_type_info& type) {
  return boost::archive::detail::archive_serializer_map<Archive>::find(type) != nullptr;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool all_digits(std::string_view s) {
  // Nine digits are at most 999999999, which fits a 32-bit int, so a version accepted here cannot
  // overflow when it is converted.
  if (s.empty() || s.size() > 9) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The start tag of the XML wrapper: `<boost_serialization`, then the attributes "signature"
// (exactly the library's signature) and "version" (digits) in either order, as the library's
// grammar reads them. The library compares the signature by reading its own text at the
// length of the file's, so nothing else may reach it.
bool is_wrapper_tag(std::string_view tag) {
  while (!tag.empty() && is_space(tag.front())) tag.remove_prefix(1);
  constexpr std::string_view open = "<boost_serialization";
  // The closing '>' is tested here and removed below, so the loop sees only spaces and attributes.
  if (!tag.starts_with(open) || !tag.ends_with('>')) return false;
  tag.remove_prefix(open.size());
  tag.remove_suffix(1);
  bool seen_signature = false, seen_version = false;
  // Each pass removes one attribute. For ` signature="serialization::archive" version="19"` the
  // first pass sets seen_signature, the second seen_version, and the third finds nothing left and
  // returns true.
  for (;;) {
    std::size_t spaces = 0;
    while (spaces < tag.size() && is_space(tag[spaces])) ++spaces;
    tag.remove_prefix(spaces);
    if (tag.empty()) return seen_signature && seen_version;
    // Rejects text glued to the element name or to the previous closing quote.
    if (spaces == 0) return false;
    const std::size_t eq = tag.find("=\"");
    if (eq == std::string_view::npos) return false;
    // The key is everything before the equals sign, so a space in front of that sign becomes part
    // of the key and the tag is refused.
    const std::string_view key = tag.substr(0, eq);
    const std::size_t close = tag.find('"', eq + 2);
    if (close == std::string_view::npos) return false;
    const std::string_view value = tag.substr(eq + 2, close - eq - 2);
    // The flags also catch duplicates: a second signature or version matches neither branch and
    // ends in the refusal below.
    if (key == "signature" && !seen_signature && value == signature) {
      seen_signature = true;
    } else if (key == "version" && !seen_version && all_digits(value)) {
      seen_version = true;
    } else {
      return false;
    }
    tag.remove_prefix(close + 1);
  }
}

// The library reads the header as three pieces, each up to the next '>': the XML declaration,
// the document type and the wrapper's start tag.
void check_xml_header(std::string_view bytes) {
  std::size_t from = 0;
  for (int piece = 0; piece < 3; ++piece) {
    const std::size_t end = bytes.find('>', from);
    if (end == std::string_view::npos) throw archive_error("invalid archive: the XML header is cut short");
    const std::string_view text = bytes.substr(from, end + 1 - from);
    if (piece == 2 && !is_wrapper_tag(text))
      throw archive_error("invalid archive: not an XML serialization archive (the header's wrapper is " +
                          shown(text) + ")");
    from = end + 1;
  }
}

// "22 serialization::archive ", the library's version in digits, then a space or the end.
void check_text_header(std::string_view bytes) {
  // The prefix is 26 characters long. With "19 " after it, digits becomes 2 and end 28, where a
  // space must stand.
  const std::string prefix = std::to_string(signature.size()) + " " + std::string(signature) + " ";
  std::size_t digits = 0;
  if (bytes.starts_with(prefix)) {
    while (prefix.size() + digits < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[prefix.size() + digits])))
      ++digits;
  }
  const std::size_t end = prefix.size() + digits;
  // A wrong prefix leaves digits at 0, so this one test covers both a foreign file and a missing
  // version.
  if (digits == 0 || digits > 9 || (end < bytes.size() && !is_space(bytes[end])))
    throw archive_error("invalid archive: not a text serialization archive (it begins " +
                        shown(bytes.substr(0, prefix.size() + 4)) + ")");
}

}  // namespace

namespace archive_detail {

// The bytes are not copied and must outlive the buffer. The whole input is the get area and
// nothing refills it, so its end is the end of the stream and remaining() is exact.
Memory_buffer::Memory_buffer(std::string_view bytes) {
  // Never written through: the buffer has no put area and refuses a put-back that differs.
  char* begin = const_cast<char*>(bytes.data());
  setg(begin, begin, begin + bytes.size());
}

// Call it only while an exception is being handled, since a bare throw outside a handler ends the
// program. The order of the handlers matters: archive_error is itself an archive_exception, and
// both that and bad_alloc are std::exceptions, so the narrower types come first.
void throw_as_archive_error() {
  try {
    throw;
  } catch (const archive_error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw archive_error("invalid archive: out of memory while reading it");
  } catch (const boost::archive::archive_exception& e) {
    // Archives are read from memory: the stream fails only where the bytes end early or a
    // value is not what its element should hold. The library's text adds an errno that
    // belongs to something else ("No such file or directory").
    if (e.code == boost::archive::archive_exception::input_stream_error)
      throw archive_error("invalid archive: the data are damaged or cut short");
    throw archive_error(std::string("invalid archive: ") + e.what());
  } catch (const std::exception& e) {
    throw archive_error(std::string("invalid archive: ") + e.what());
  } catch (...) {
    throw archive_error("invalid archive: an unknown error while reading it");
  }
}

}  // namespace archive_detail

// Undoes the innermost unfinished pointer read. Pointers nest, so pending_ is a stack, and each
// level of a failing read calls this once for its own entry as the exception passes through.
void Pointer_ownership::abandon() {
  const Pending p = pending_.back();
  pending_.pop_back();
  void* const object = *p.slot;
  *p.slot = nullptr;
  // The read failed before anything was allocated.
  if (object == nullptr) return;
  // A constructed object needs its destructor, run through its most derived class, so that what it
  // holds is released too.
  if (p.constructed != nullptr) p.constructed->destroy(object);
  else ::operator delete(object);  // its construction failed: the library's raw allocation
}

// made_ is emptied before anything is deleted, so a later settle, such as the one in the
// destructor, cannot delete the object twice. On success the object is merely forgotten, because
// its pointer now owns it.
void Pointer_ownership::settle(bool failed) {
  const Made made = made_;
  made_ = {};
  if (failed && made.object != nullptr) made.bis->destroy(made.object);
}

// The holder is the first base, so the buffer exists before std::istream receives its address. The
// locale must be set here because the archives are opened with no_codecvt, which keeps the library
// from installing its own.
Archive_source::Archive_source(std::string_view bytes)
    : Memory_buffer_holder(bytes), std::istream(&buffer), bytes_(bytes) {
  imbue_archive_locale(*this);
}

std::string read_archive_input(std::istream& in) {
  std::string bytes;
  archive_detail::guarded([&] {
    // Stream buffer iterators take the characters as they are, without skipping white space, so
    // the lengths stored in a text archive still fit.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) throw archive_error("invalid archive: the input could not be read");
  });
  return bytes;
}

// ---- XML

Xml_iarchive::Xml_iarchive(Archive_source& source)
    : boost::archive::xml_iarchive_impl<Xml_iarchive>(source, archive_flags), checks_(&readable_by<Xml_iarchive>) {
  // The check looks at the bytes, not the stream, so it consumes nothing and init() still starts
  // at the beginning.
  check_xml_header(source.bytes());
  init();
}

Xml_iarchive::~Xml_iarchive() {
  // The library's destructor reads the trailer again, and throws at the end of the input;
  // finish() has read it, so nothing more is to be read.
  is.setstate(std::ios::failbit);
}

// Call it once, after the last element. The parser accepts a closing tag of any name, hence the
// comparison, which runs only when the parse has succeeded and set object_name.
void Xml_iarchive::finish() {
  bool closed = false;
  try {
    closed = gimpl->windup(is) && gimpl->rv.object_name == "boost_serialization";
  } catch (const boost::archive::archive_exception&) {
    // The end of the input came first.
  }
  if (!closed) throw archive_error("truncated archive: the closing </boost_serialization> is missing or damaged");
}

void Xml_iarchive::load_start(const char* name) {
  // An element without a name has no tags. load_end returns on the same condition, so depth_ stays
  // balanced.
  if (name == nullptr) return;
  if (!gimpl->parse_start_tag(is))
    throw archive_error(std::string("invalid archive: the element <") + name + "> is missing or damaged");
  const std::string& found = gimpl->rv.object_name;
  // The outermost element may carry any name, as the library allows; its closing tag must
  // match its own start tag.
  if (depth_++ == 0) {
    // A copy is needed, because found refers to the parser's own field, which the following tags
    // overwrite.
    outermost_ = found;
  } else if (found != name) {
    throw archive_error("invalid archive: the element <" + shown(found) + "> stands where <" + name +
                        "> belongs");
  }
}

// Each way out after the null test settles the ownership of a pointer's object: a failure deletes
// it, a matching tag releases it. A new exit must do the same, or the object stays with the
// archive and is deleted later.
void Xml_iarchive::load_end(const char* name) {
  if (name == nullptr) return;
  bool closed = false;
  try {
    closed = gimpl->parse_end_tag(is);
  } catch (...) {
    owned_.settle(true);
    throw;
  }
  if (!closed) {
    owned_.settle(true);
    throw archive_error(std::string("invalid archive: the closing tag of <") + name + "> is missing or damaged");
  }
  const std::string& found = gimpl->rv.object_name;
  // With depth_ at 2 the count drops to 1 and the tag must carry `name`; from 1 it drops to 0 and
  // the tag must repeat the outermost start tag.
  const std::string_view expected = --depth_ == 0 ? std::string_view(outermost_) : std::string_view(name);
  if (found != expected) {
    owned_.settle(true);
    throw archive_error("invalid archive: the closing tag </" + shown(found) + "> ends <" + std::string(expected) +
                        ">");
  }
  owned_.settle(false);
}

// ---- pointers

void Pointer_checks::add_class(Type type) {
  // The position in classes_ is the class id, so duplicates must not be added: A, B, A gives A the
  // id 0 and B the id 1.
  if (std::find(classes_.begin(), classes_.end(), type) == classes_.end()) classes_.push_back(type);
}

// An object id that follows belongs to this object, not to a pointer, so it is recorded under this
// class without being compared.
void Pointer_checks::object_loading(Type type) {
  add_class(type);
  current_ = type;
  pointer_id_pending_ = false;
}

// Must run before the library reads the pointer's class id, since it clears what an earlier
// pointer left behind. A null bpis means the pointer's static type has no serializer of its own,
// as with an abstract class.
void Pointer_checks::pointer_loading(const boost::archive::detail::basic_pointer_iserializer* bpis) {
  pointer_static_ = bpis;
  pointer_name_pending_ = false;
  pointer_id_pending_ = true;
}

void Pointer_checks::class_id_read(int cid) {
  if (cid == -1) {  // a null pointer
    pointer_id_pending_ = false;
    return;
  }
  // With three classes known, ids 0 to 2 name one of them, 3 introduces a new one, and 4 or -2 is
  // refused here, before the library uses the id as an index.
  if (cid < 0 || static_cast<std::size_t>(cid) > classes_.size())
    throw archive_error("invalid archive: a pointer names class " + std::to_string(cid) + " of " +
                        std::to_string(classes_.size()));
  const bool polymorphic = pointer_static_ == nullptr || pointer_static_->get_basic_serializer().is_polymorphic();
  const Type static_type = pointer_static_ ? &pointer_static_->get_basic_serializer().get_eti() : nullptr;
  if (static_cast<std::size_t>(cid) == classes_.size()) {
    // A class not seen before: a polymorphic pointer names it next, any other is its own.
    if (polymorphic) {
      // current_ is set only when class_name_read learns the class; the object id is still awaited
      // after that.
      pointer_name_pending_ = true;
      return;
    }
    throw archive_error("invalid archive: a pointer introduces a class read before");
  }
  current_ = classes_[static_cast<std::size_t>(cid)];
  if (!polymorphic && current_ != static_type)
    throw archive_error("invalid archive: a pointer names a class of another type");
}

void Pointer_checks::class_name_read(const char* key) {
  if (!pointer_name_pending_) return;
  pointer_name_pending_ = false;
  const Type type = key[0] != '\0' ? boost::serialization::extended_type_info::find(key) : nullptr;
  // An unknown name is the library's own unregistered-class error.
  if (type == nullptr) return;
  if (!readable_(*type)) throw archive_error("invalid archive: the class " + shown(key) + " cannot be read here");
  // A class already listed would have been named by its number. Accepting it again would add no
  // entry here and put the mirror out of step with the library's table.
  if (std::find(classes_.begin(), classes_.end(), type) != classes_.end())
    throw archive_error("invalid archive: a pointer introduces the class " + shown(key) + " again");
  // The class takes the next free position, which is the id class_id_read has just accepted.
  add_class(type);
  current_ = type;
}

void Pointer_checks::object_id_read(std::size_t oid) {
  // The flag is used up at once, so only the first object id after a class id is treated as the
  // pointer's.
  const bool pointer = pointer_id_pending_;
  pointer_id_pending_ = false;
  if (oid < objects_.size()) {
    // With two objects known, a pointer to id 1 must find the class it has just named in
    // objects_[1], while id 2 counts as a new object and is appended below.
    if (pointer && objects_[oid] != current_)
      throw archive_error("invalid archive: a pointer refers to an object of another class");
    return;
  }
  // The library takes any id past the known ones for the next new object.
  objects_.push_back(current_);
}

// ---- XML pointers

void Xml_iarchive::register_basic_serializer(const boost::archive::detail::basic_iserializer& bis) {
  checks_.class_registered(&bis.get_eti());
  basic_iarchive::register_basic_serializer(bis);
}

// Both notes come before the library's read. The ids read inside it are checked against the class
// set here, and a failure halfway must already find the object marked as constructed, so that it
// is destroyed and not just freed.
void Xml_iarchive::load_object(void* t, const boost::archive::detail::basic_iserializer& bis) {
  checks_.object_loading(&bis.get_eti());
  owned_.object_read(t, bis);
  basic_iarchive::load_object(t, bis);
}

const boost::archive::detail::basic_pointer_iserializer* Xml_iarchive::load_pointer(
    void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
    const boost::archive::detail::basic_pointer_iserializer* (*finder)(
        const boost::serialization::extended_type_info& type)) {
  checks_.pointer_loading(bpis);
  // Running the library's read inside owned_.read lets an exception from any depth release the
  // unfinished object on its way out.
  return owned_.read(t, [&] { return basic_iarchive::load_pointer(t, bpis, finder); });
}

// The base call fills in t; throwing from the check afterwards still stops the library before it
// uses the id.
void Xml_iarchive::load_override(boost::archive::class_id_type& t) {
  boost::archive::xml_iarchive_impl<Xml_iarchive>::load_override(t);
  checks_.class_id_read(t);
}

void Xml_iarchive::load_override(boost::archive::class_name_type& t) {
  boost::archive::xml_iarchive_impl<Xml_iarchive>::load_override(t);
  checks_.class_name_read(t);
}

void Xml_iarchive::load_override(boost::archive::object_id_type& t) {
  boost::archive::xml_iarchive_impl<Xml_iarchive>::load_override(t);
  checks_.object_id_read(static_cast<unsigned int>(t));
}

// ---- text

Text_iarchive::Text_iarchive(Archive_source& source)
    : boost::archive::text_iarchive_impl<Text_iarchive>(source, archive_flags),
      source_(source),
      checks_(&readable_by<Text_iarchive>) {
  check_text_header(source.bytes());
  init();
}

// Nothing is left to read or suppress here, unlike in the XML archive.
Text_iarchive::~Text_iarchive() = default;

void Text_iarchive::register_basic_serializer(const boost::archive::detail::basic_iserializer& bis) {
  checks_.class_registered(&bis.get_eti());
  basic_iarchive::register_basic_serializer(bis);
}

void Text_iarchive::load_object(void* t, const boost::archive::detail::basic_iserializer& bis) {
  checks_.object_loading(&bis.get_eti());
  owned_.object_read(t, bis);
  basic_iarchive::load_object(t, bis);
}

const boost::archive::detail::basic_pointer_iserializer* Text_iarchive::load_pointer(
    void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
    const boost::archive::detail::basic_pointer_iserializer* (*finder)(
        const boost::serialization::extended_type_info& type)) {
  checks_.pointer_loading(bpis);
  // owned_ was built with false, so an object read whole passes to its pointer at once, with no
  // settle step.
  return owned_.read(t, [&] { return basic_iarchive::load_pointer(t, bpis, finder); });
}

void Text_iarchive::load_override(boost::archive::class_id_type& t) {
  boost::archive::text_iarchive_impl<Text_iarchive>::load_override(t);
  checks_.class_id_read(t);
}

void Text_iarchive::load_override(boost::archive::class_name_type& t) {
  boost::archive::text_iarchive_impl<Text_iarchive>::load_override(t);
  checks_.class_name_read(t);
}

void Text_iarchive::load_override(boost::archive::object_id_type& t) {
  boost::archive::text_iarchive_impl<Text_iarchive>::load_override(t);
  checks_.object_id_read(static_cast<unsigned int>(t));
}

// A text is stored as its length, one space and the raw bytes, as in "5 hello": 5 is read, the
// space dropped, and five bytes taken unformatted, so spaces and line breaks inside the text
// survive.
void Text_iarchive::load(std::string& s) {
  std::size_t size = 0;
  *this >> size;
  is.get();  // the space between the length and the text
  // Tested before resize, so a stated length of 1000000 with 20 bytes left is refused without
  // allocating that much.
  if (size > source_.remaining())
    throw archive_error("invalid archive: a stored text of " + std::to_string(size) + " bytes, with only " +
                        std::to_string(source_.remaining()) + " bytes left");
  s.resize(size);
  if (size == 0) return;
  is.read(s.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::size_t>(is.gcount()) != size) throw archive_error("invalid archive: a stored text is cut short");
}

}  // namespace hv
