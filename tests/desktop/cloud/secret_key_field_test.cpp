// The secret key field on a real line edit, edited with key events as a user edits it: the
// key follows every edit (typing, deleting, moving, replacing a selection, inserting a pasted
// text), while the edit itself holds only mask characters; a stored key is a fixed mask that
// typing replaces.

#include "desktop/cloud/secret_key_field.hpp"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The count n is in UTF-16 units, the same measure as QString::size(), so the result can be
// compared directly with an edit's text.
QString masks(int n) { return QString(n, QChar(SecretKeyField::maskCharacter)); }

// Sends one key click per char, so "abc+/9" makes six separate edits. Only ASCII text fits here,
// because each byte goes out as a key of its own.
void type(QLineEdit& edit, const char* text) {
  for (const char* c = text; *c; ++c) QTest::keyClick(&edit, *c);
}

void press(QLineEdit& edit, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::keyClick(&edit, key, modifiers);
}

TEST(SecretKeyField, EveryEditOfTheUserReachesTheKeyAndTheEditHoldsOnlyMasks) {
  // The edit function runs on an empty line edit with a field already attached; key is the whole
  // key expected afterwards, as UTF-8 bytes.
  struct Case {
    const char* name;
    std::function<void(QLineEdit&)> edit;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"typed", [](QLineEdit& e) { type(e, "abc+/9"); }, "abc+/9"},
      {"backspace inside",
       [](QLineEdit& e) {
         type(e, "abcd");
         // Two steps left take the cursor from 4 to 2, so Backspace removes the "b" before it and
         // "acd" remains.
         press(e, Qt::Key_Left);
         press(e, Qt::Key_Left);
         press(e, Qt::Key_Backspace);
       },
       "acd"},
      {"delete at the start",
       [](QLineEdit& e) {
         type(e, "abcd");
         press(e, Qt::Key_Home);
         press(e, Qt::Key_Delete);
       },
       "bcd"},
      {"typed inside",
       [](QLineEdit& e) {
         type(e, "abcd");
         press(e, Qt::Key_Home);
         press(e, Qt::Key_Right);
         type(e, "XY");
       },
       "aXYbcd"},
      {"selection replaced",
       [](QLineEdit& e) {
         type(e, "abcdef");
         press(e, Qt::Key_Home);
         press(e, Qt::Key_Right);
         // With the cursor at 1, two shifted steps select "bc"; the "Q" then has to remove two
         // characters and add one in a single edit.
         press(e, Qt::Key_Right, Qt::ShiftModifier);
         press(e, Qt::Key_Right, Qt::ShiftModifier);
         type(e, "Q");
       },
       "aQdef"},
      {"all selected and typed over",
       [](QLineEdit& e) {
         type(e, "abcdef");
         e.selectAll();
         type(e, "z");
       },
       "z"},
      {"pasted inside",
       [](QLineEdit& e) {
         type(e, "ad");
         press(e, Qt::Key_Left);
         // Puts both characters in at cursor position 1 as one edit, unlike type(), which would
         // make two.
         e.insert(QStringLiteral("bc"));
       },
       "abcd"},
      {"set whole, blanks trimmed", [](QLineEdit& e) { e.setText(QStringLiteral(" \tkey value\n")); }, "key value"},
      {"cleared", [](QLineEdit& e) { type(e, "abc"); e.clear(); }, ""},
      {"beyond ASCII, in UTF-8",
       [](QLineEdit& e) { e.setText(QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91")); },
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91"},
  };
  // Each case gets its own edit and field, so no key or cursor position carries over from the case
  // before.
  for (const Case& c : cases) {
    QLineEdit edit;
    SecretKeyField field(&edit);
    QSignalSpy changes(&field, &SecretKeyField::keyChanged);
    c.edit(edit);
    EXPECT_EQ(std::string(field.trimmedKey()), c.key) << c.name;
    EXPECT_GT(changes.count(), 0) << c.name;
    const QString held = edit.text();
    // The mask length comes from the held text, not from the key, whose size may differ: the last
    // case's key has 9 bytes but only 4 UTF-16 units.
    EXPECT_EQ(held, masks(static_cast<int>(held.size()))) << c.name;
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password) << c.name;
  }
}

TEST(SecretKeyField, AStoredKeyIsAFixedMaskThatAnEditReplacesWhole) {
  const SecretText stored(std::string_view("a-stored-key-of-some-length"));
  QLineEdit edit;
  SecretKeyField field(&edit);
  QSignalSpy changes(&field, &SecretKeyField::keyChanged);

  field.showStoredKey(stored);
  EXPECT_EQ(edit.text(), SecretKeyField::storedKeyMask());
  EXPECT_TRUE(field.showsStoredKey());
  EXPECT_EQ(std::string(field.trimmedKey()), "a-stored-key-of-some-length");
  EXPECT_EQ(changes.count(), 0);  // showing is no input

  // Puts the cursor behind the mask with nothing selected, so the "n" replaces the stored key
  // without a selection to overwrite.
  edit.end(false);
  type(edit, "n");
  EXPECT_FALSE(field.showsStoredKey());
  EXPECT_EQ(std::string(field.trimmedKey()), "n");
  EXPECT_EQ(edit.text(), masks(1));

  field.showStoredKey(stored);
  // One Backspace must drop the whole stored key, not just its last character.
  press(edit, Qt::Key_Backspace);
  EXPECT_TRUE(field.empty());
  EXPECT_EQ(edit.text(), "");

  field.showStoredKey(stored);
  // Clears through the field, not the edit, and so must not count as input: the final count covers
  // only the typed "n" and the Backspace.
  field.clear();
  EXPECT_TRUE(field.empty());
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(changes.count(), 2);  // the two edits only
}

}  // namespace
