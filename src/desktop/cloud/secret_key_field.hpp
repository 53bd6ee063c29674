#pragma once
// The secret key field of the cloud tab, the account wizard and the key dialog.
//
// A line edit keeps its text in an ordinary QString on the heap for as long as it lives (and
// every edit leaves the old buffer behind, freed but not wiped). Attached to a line edit, this
// field never lets the key stay there: each change the user makes is taken at once into a
// SecretText (its own protected pages), the edit's buffer is overwritten in place, and the edit
// is left holding only mask characters, one per character of the key, so that the cursor, the
// selection and every edit key still work on positions of the key. A stored key is shown as a
// fixed mask that tells nothing of it, not even its length.

#include "desktop/cloud/secret_store.hpp"

#include <QObject>
#include <QString>

class QLineEdit;

class SecretKeyField : public QObject {
  Q_OBJECT

 public:
  // The character the edit holds for each character of a typed key.
  static constexpr char16_t maskCharacter = u'\u2022';
  // The edit's text while it stands for a stored key.
  static QString storedKeyMask();

  // Attaches to `edit` (which owns the field) and sets its echo mode to Password: the edit's
  // display never shows what it holds, mask or not.
  explicit SecretKeyField(QLineEdit* edit);

  // Stands for `key` (shared, not copied) with the fixed mask, until the user edits the field:
  // then what the user types replaces it whole. Sends no keyChanged.
  void showStoredKey(const SecretText& key);
  // Empties the field. Sends no keyChanged.
  void clear();

  bool empty() const { return stored_ ? storedKey_.empty() : key_.empty(); }
  bool showsStoredKey() const { return stored_; }
  // The key as the key checks send it: blanks removed at both ends, UTF-8, in a copy wiped
  // when it goes.
  WipedString trimmedKey() const;

 signals:
  // The user changed the key (the field's text has been masked again by then).
  void keyChanged();

 private:
  void takeEdit(const QString& text);
  void showMask(qsizetype length, qsizetype cursor);

  QLineEdit* edit_;
  // The typed key as UTF-16 code units (two bytes each, in memory order), so that positions
  // in the edit are positions in the key.
  SecretText key_;
  // The stored key the fixed mask stands for (UTF-8, shared with the cloud record).
  SecretText storedKey_;
  bool stored_ = false;
};
