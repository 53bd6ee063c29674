#pragma once
// Two stand-alone dialogs of the account family: the security keys alone, checked with a live
// EC2 request, and the user's information for the settings group "ClientInfo".

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class SecretKeyField;

class GetAccessKeysDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GetAccessKeysDialog(QWidget* parent = nullptr);

  QLineEdit* accessKeyEdit() const { return accessKey_; }
  QLineEdit* secretKeyEdit() const { return secretKey_; }
  QLabel* statusLabel() const { return status_; }
  bool isValid() const { return valid_; }
  const QString& errorText() const { return errorText_; }

 public slots:
  void checkInputIsValid();
  void tryAccept();

 private:
  QLineEdit* accessKey_;
  QLineEdit* secretKey_;
  SecretKeyField* secretKeyField_;
  QLabel* status_;
  bool valid_ = false;
  QString errorText_;
};

class GetUserInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GetUserInfoDialog(QWidget* parent = nullptr);

  QLineEdit* titleEdit() const { return title_; }
  QLineEdit* nameEdit() const { return name_; }
  QLineEdit* emailEdit() const { return email_; }
  QLineEdit* companyEdit() const { return company_; }
  const QString& errorText() const { return errorText_; }

  bool checkInput();

 public slots:
  void tryAccept();

 private:
  QLineEdit* title_;
  QLineEdit* name_;
  QLineEdit* email_;
  QLineEdit* company_;
  QString errorText_;
};
