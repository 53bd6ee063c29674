#pragma once
// The one way the program reads and writes XML and text archives (files and wire messages).
//
// Reading outside input through the library's own input archives is not safe: its XML archive
// checks a closing tag against the expected name by reading the name's characters at the
// tag's length, so a long closing tag reads past the name; its destructor reads the closing
// </boost_serialization> and throws when the input is cut short, which ends the program; its
// text archive sizes every string to the length the file states before reading any of it.
// So archives are read only through load_xml_archive and load_text_archive, which
//   - check the header's fixed form before anything else is read;
//   - read from memory, so that no stored length can ask for more than the bytes left;
//   - compare every element's start and closing tags with the expected name, safely;
//   - read the XML trailer themselves, reporting a missing or damaged one;
//   - load into a copy and hand it over only when everything was read, so a failure leaves
//     the caller's object as it was (a type that cannot be assigned is read in place; one
//     with an adopt_loaded member takes the copy over itself, keeping what is not archived);
//   - report every failure, std::bad_alloc included, as hv::archive_error.
// The archive classes Xml_iarchive and Text_iarchive are what serialize functions are
// instantiated for; nothing else should construct them.
//
// Writing goes through save_xml_archive and save_text_archive, which set the stream up as
// utility/archive_stream.hpp describes.
//
// Heavy (Boost.Serialization): include only in the .cpp files that hold archive code.

#include "utility/archive_error.hpp"
#include "utility/archive_stream.hpp"

#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <cstddef>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace hv {

namespace archive_detail {

// A read-only buffer over bytes held elsewhere.
class Memory_buffer : public std::streambuf {
 public:
  explicit Memory_buffer(std::string_view bytes);
  std::size_t remaining() const { return static_cast<std::size_t>(egptr() - gptr()); }
};

struct Memory_buffer_holder {
  explicit Memory_buffer_holder(std::string_view bytes) : buffer(bytes) {}
  Memory_buffer buffer;
};

// Turns the exception being handled into hv::archive_error (rethrowing one as it is).
[[noreturn]] void throw_as_archive_error();

// Runs `read`, turning any exception into hv::archive_error.
template <class Read>
void guarded(Read&& read) {
  try {
    read();
  } catch (...) {
    throw_as_archive_error();
  }
}

// A type whose archive leaves part of the object out (a cache, say) takes the loaded copy over
// itself, keeping that part, instead of being assigned.
template <class T>
concept Adopts_loaded_copy = requires(T& value, T& loaded) { value.adopt_loaded(loaded); };

// Runs `read` on a copy of `value` that replaces it only when the read succeeded. A type that
// cannot be assigned is read in place and keeps what a failed read stored.
template <class T, class Read>
void load_into(T& value, Read read) {
  if constexpr (std::is_copy_constructible_v<T> && std::is_move_assignable_v<T>) {
    T loaded(value);
    guarded([&] { read(loaded); });
    if constexpr (Adopts_loaded_copy<T>) value.adopt_loaded(loaded);
    else value = std::move(loaded);
  } else {
    guarded([&] { read(value); });
  }
}

}  // namespace archive_detail

// The objects the library allocates for pointers while they are being read. The library
// hands such an object to its pointer only once it is read whole: one whose read fails is
// left to no one, so the archive deletes it (and what it holds) before the failure moves on.
// In XML a shared pointer takes its object only after the element around the pointer has
// closed, so an object read whole stays the archive's until then (settle), and one still
// unclaimed when the archive goes is deleted with it; in text nothing comes between.
class Pointer_ownership {
 public:
  explicit Pointer_ownership(bool claimed_after_end_tag) : claimed_after_end_tag_(claimed_after_end_tag) {}
  Pointer_ownership(const Pointer_ownership&) = delete;
  Pointer_ownership& operator=(const Pointer_ownership&) = delete;
  ~Pointer_ownership() { settle(true); }

  // Around the library's read of one pointer into `slot`, which is cleared first so that an
  // object the library allocated can be told from what the slot held before.
  template <class Read>
  auto read(void*& slot, Read&& read_pointer) {
    slot = nullptr;
    made_ = {};
    pending_.push_back({&slot, nullptr});
    try {
      auto result = read_pointer();
      if (claimed_after_end_tag_ && pending_.back().constructed != nullptr) made_ = {slot, pending_.back().constructed};
      pending_.pop_back();
      return result;
    } catch (...) {
      abandon();
      throw;
    }
  }
  // The element around the pointer just read has closed (or failed to): the object the read
  // made goes to its pointer, or, on a failure, is deleted.
  void settle(bool failed);
  // Every object read; the first one at the pending pointer's address is that pointer's own
  // object, constructed by then, and `bis` is its most derived class.
  void object_read(void* address, const boost::archive::detail::basic_iserializer& bis) {
    if (!pending_.empty() && pending_.back().constructed == nullptr && *pending_.back().slot == address)
      pending_.back().constructed = &bis;
  }

 private:
  void abandon();
  struct Pending {
    void** slot;
    const boost::archive::detail::basic_iserializer* constructed;
  };
  struct Made {
    void* object = nullptr;
    const boost::archive::detail::basic_iserializer* bis = nullptr;
  };
  bool claimed_after_end_tag_;
  std::vector<Pending> pending_;
  Made made_;
};

// The library trusts a pointer's stored class and object ids: a class id past the classes
// read so far indexes outside its tables, and an object id may name an object of another
// class, which the pointer would then point to. The calls below, which each input archive
// makes where the library reads these ids, keep a mirror of its class and object tables and
// reject such ids.
class Pointer_checks {
 public:
  using Type = const boost::serialization::extended_type_info*;
  // Whether the archive can read objects of a class it meets by name.
  using Readable = bool (*)(const boost::serialization::extended_type_info& type);
  explicit Pointer_checks(Readable readable) : readable_(readable) {}

  void class_registered(Type type) { add_class(type); }
  // An object read by value or a pointer's own object, its class already counted.
  void object_loading(Type type);
  void pointer_loading(const boost::archive::detail::basic_pointer_iserializer* bpis);
  void class_id_read(int cid);
  void class_name_read(const char* key);
  void object_id_read(std::size_t oid);

 private:
  void add_class(Type type);

  Readable readable_;
  // Classes in the order the library numbers them, and the class of every tracked object.
  std::vector<Type> classes_;
  std::vector<Type> objects_;
  // The pointer being read: its static serializer, whether its class name is still to come,
  // and whether its object id is; the class the next object id belongs to.
  const boost::archive::detail::basic_pointer_iserializer* pointer_static_ = nullptr;
  bool pointer_name_pending_ = false;
  bool pointer_id_pending_ = false;
  Type current_ = nullptr;
};

// The stream an input archive reads: the caller's bytes, with the archive locale.
class Archive_source : private archive_detail::Memory_buffer_holder, public std::istream {
 public:
  explicit Archive_source(std::string_view bytes);
  std::string_view bytes() const { return bytes_; }
  std::size_t remaining() const { return buffer.remaining(); }

 private:
  std::string_view bytes_;
};

class Xml_iarchive : public boost::archive::xml_iarchive_impl<Xml_iarchive> {
 public:
  // Checks the header's fixed form, then reads it.
  explicit Xml_iarchive(Archive_source& source);
  ~Xml_iarchive() override;
  Xml_iarchive(const Xml_iarchive&) = delete;
  Xml_iarchive& operator=(const Xml_iarchive&) = delete;

  // Reads the closing </boost_serialization>; hv::archive_error when it is missing or damaged.
  void finish();

  // Called by the library around every named element in place of its own tag check.
  void load_start(const char* name);
  void load_end(const char* name);

  // The library's calls around classes, objects and pointers (Pointer_checks,
  // Pointer_ownership).
  using boost::archive::xml_iarchive_impl<Xml_iarchive>::load_override;
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::object_id_type& t);
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis);
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis);
  const boost::archive::detail::basic_pointer_iserializer* load_pointer(
      void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
      const boost::archive::detail::basic_pointer_iserializer* (*finder)(
          const boost::serialization::extended_type_info& type));

 private:
  Pointer_checks checks_;
  Pointer_ownership owned_{true};
  int depth_ = 0;
  std::string outermost_;
};

class Text_iarchive : public boost::archive::text_iarchive_impl<Text_iarchive> {
 public:
  // Checks the header's fixed form, then reads it.
  explicit Text_iarchive(Archive_source& source);
  ~Text_iarchive() override;
  Text_iarchive(const Text_iarchive&) = delete;
  Text_iarchive& operator=(const Text_iarchive&) = delete;

 private:
  friend class boost::archive::detail::interface_iarchive<Text_iarchive>;
  friend class boost::archive::load_access;
  using boost::archive::text_iarchive_impl<Text_iarchive>::load;
  // A stored string, refused when its stated length exceeds the bytes left.
  void load(std::string& s);

 public:
  // The library's calls around classes, objects and pointers (Pointer_checks,
  // Pointer_ownership).
  using boost::archive::text_iarchive_impl<Text_iarchive>::load_override;
  void load_override(boost::archive::class_id_type& t);
  void load_override(boost::archive::class_name_type& t);
  void load_override(boost::archive::object_id_type& t);
  void register_basic_serializer(const boost::archive::detail::basic_iserializer& bis);
  void load_object(void* t, const boost::archive::detail::basic_iserializer& bis);
  const boost::archive::detail::basic_pointer_iserializer* load_pointer(
      void*& t, const boost::archive::detail::basic_pointer_iserializer* bpis,
      const boost::archive::detail::basic_pointer_iserializer* (*finder)(
          const boost::serialization::extended_type_info& type));

 private:
  Archive_source& source_;
  Pointer_checks checks_;
  Pointer_ownership owned_{false};
};

// Reads the XML archive `bytes` holding the element `name` into `value`.
template <class T>
void load_xml_archive(std::string_view bytes, const char* name, T& value) {
  archive_detail::load_into(value, [&](T& target) {
    Archive_source source(bytes);
    Xml_iarchive archive(source);
    archive >> boost::serialization::make_nvp(name, target);
    archive.finish();
  });
}

// Reads the text archive `bytes` holding one object into `value`.
template <class T>
void load_text_archive(std::string_view bytes, T& value) {
  archive_detail::load_into(value, [&](T& target) {
    Archive_source source(bytes);
    Text_iarchive archive(source);
    archive >> target;
  });
}

// The rest of `in` (read to its end; a stream error is an archive error).
std::string read_archive_input(std::istream& in);

template <class T>
void load_xml_archive(std::istream& in, const char* name, T& value) {
  load_xml_archive(std::string_view(read_archive_input(in)), name, value);
}

template <class T>
void load_text_archive(std::istream& in, T& value) {
  load_text_archive(std::string_view(read_archive_input(in)), value);
}

// Writes `value` as the element `name` of a complete XML archive (trailer included).
template <class T>
void save_xml_archive(std::ostream& out, const char* name, const T& value) {
  imbue_archive_locale(out);
  boost::archive::xml_oarchive archive(out, archive_flags);
  archive << boost::serialization::make_nvp(name, value);
}

template <class T>
void save_text_archive(std::ostream& out, const T& value) {
  imbue_archive_locale(out);
  boost::archive::text_oarchive archive(out, archive_flags);
  archive << value;
}

}  // namespace hv

BOOST_SERIALIZATION_REGISTER_ARCHIVE(hv::Xml_iarchive)
BOOST_SERIALIZATION_REGISTER_ARCHIVE(hv::Text_iarchive)
