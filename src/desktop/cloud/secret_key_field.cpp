#include "desktop/cloud/secret_key_field.hpp"

#include <QChar>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringEncoder>

#include <string.h>

#include <string_view>

namespace {

std::u16string_view unitsOf(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<std::size_t>(text.size())};
}

std::u16string_view unitsOf(const SecretText& key) {
  const std::string_view bytes = key.view();
  return {reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2};
}

void appendUnits(std::string& to, std::u16string_view units) {
  to.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// Overwrites the characters of the buffer `text` shares with the line edit. A buffer of
// static data (a literal) holds nothing typed and cannot be written.
void overwrite(const QString& text) {
  QString::DataPointer& data = const_cast<QString&>(text).data_ptr();
  if (!data.isMutable()) return;
  explicit_bzero(data.data(), static_cast<std::size_t>(data.size + data.freeSpaceAtEnd()) * sizeof(char16_t));
}

}  // namespace

QString SecretKeyField::storedKeyMask() { return QString(8, QChar(maskCharacter)); }

SecretKeyField::SecretKeyField(QLineEdit* edit) : QObject(edit), edit_(edit) {
  // Shown as typed while edited, the edit would lay the typed characters out in a text layout
  // of its own, another buffer nothing wipes.
  edit_->setEchoMode(QLineEdit::Password);
  connect(edit_, &QLineEdit::textChanged, this, &SecretKeyField::takeEdit);
}

void SecretKeyField::showStoredKey(const SecretText& key) {
  storedKey_ = key;
  key_.clear();
  stored_ = true;
  const QSignalBlocker block(edit_);
  edit_->setText(storedKeyMask());
}

void SecretKeyField::clear() {
  storedKey_.clear();
  key_.clear();
  stored_ = false;
  const QSignalBlocker block(edit_);
  edit_->clear();
}

void SecretKeyField::takeEdit(const QString& text) {
  const std::u16string_view now = unitsOf(text);
  const std::u16string_view old = stored_ ? std::u16string_view() : unitsOf(key_);
  const auto isMask = [](char16_t c) { return c == maskCharacter; };
  const qsizetype n = static_cast<qsizetype>(old.size());
  const qsizetype length = static_cast<qsizetype>(now.size());
  const qsizetype cursor = std::min<qsizetype>(edit_->cursorPosition(), length);
  // Reserved in full at once: a buffer that grew would leave a part of the key behind.
  WipedString next;
  next.reserve(static_cast<std::size_t>(n + length) * 2);
  qsizetype nextCursor = -1;
  // An edit replaces one stretch of the old text with what was typed or pasted, and Qt leaves
  // the cursor at the end of the new part; everything after the cursor is the old text's end.
  const qsizetype after = length - cursor;
  bool oneStretch = !stored_ && after <= n;
  for (qsizetype i = cursor; oneStretch && i < length; ++i) oneStretch = isMask(now[static_cast<std::size_t>(i)]);
  if (oneStretch) {
    qsizetype before = 0;
    while (before < cursor && before < n - after && isMask(now[static_cast<std::size_t>(before)])) ++before;
    appendUnits(next, old.substr(0, static_cast<std::size_t>(before)));
    appendUnits(next, now.substr(static_cast<std::size_t>(before), static_cast<std::size_t>(cursor - before)));
    appendUnits(next, old.substr(static_cast<std::size_t>(n - after)));
    nextCursor = cursor;
  } else {
    // Anything else (the fixed mask of a stored key edited, a text set whole): what is not a
    // mask character is the new key.
    for (const char16_t c : now)
      if (!isMask(c)) appendUnits(next, std::u16string_view(&c, 1));
  }
  overwrite(text);
  key_ = std::string_view(next);
  storedKey_.clear();
  stored_ = false;
  showMask(static_cast<qsizetype>(next.size() / 2), nextCursor);
  emit keyChanged();
}

void SecretKeyField::showMask(qsizetype length, qsizetype cursor) {
  const QSignalBlocker block(edit_);
  edit_->setText(QString(length, QChar(maskCharacter)));
  if (cursor >= 0) edit_->setCursorPosition(static_cast<int>(cursor));
}

WipedString SecretKeyField::trimmedKey() const {
  if (stored_) return storedKey_.copy();
  const std::u16string_view units = unitsOf(key_);
  std::size_t begin = 0;
  std::size_t end = units.size();
  while (begin < end && QChar::isSpace(units[begin])) ++begin;
  while (end > begin && QChar::isSpace(units[end - 1])) --end;
  // Encoded straight into the wiped copy: no QByteArray of the key on the way.
  QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
  const QStringView trimmed(units.data() + begin, static_cast<qsizetype>(end - begin));
  WipedString key;
  key.resize(static_cast<std::size_t>(encoder.requiredSpace(trimmed.size())));
  char* written = encoder.appendToBuffer(key.data(), trimmed);
  key.resize(static_cast<std::size_t>(written - key.data()));
  return key;
}
