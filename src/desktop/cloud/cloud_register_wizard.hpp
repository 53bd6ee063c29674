#pragma once
// The account wizard: it walks the user through opening an Amazon account, signing up for EC2,
// subscribing to the cloud product and entering the account's EC2 security keys, which it checks
// with a live EC2 request before it lets the user finish. The caller runs it modally
// (userPrompt().runDialog) and, when it is accepted, records accessKey() and secretKey().
//
// With both keys stored the wizard only verifies the account (5 pages); otherwise it starts at
// the very beginning (8 pages).

#include "desktop/cloud/cloud_settings.hpp"

#include <boost/property_tree/ptree.hpp>

#include <QWizard>
#include <QWizardPage>

#include <memory>
#include <string>

class QLabel;
class QLineEdit;
class SecretKeyField;

class EnterSecurityKeysPage;

class CloudRegisterWizard : public QWizard {
  Q_OBJECT
 public:
  CloudRegisterWizard(std::shared_ptr<evo::Cloud_settings> record,
                      const boost::property_tree::ptree& product, QWidget* parent = nullptr);

  // The keys entered, without surrounding blanks, in UTF-8; the secret one in a copy wiped when
  // it goes.
  std::string accessKey() const;
  WipedString secretKey() const;

  QSize sizeHint() const override;

  const boost::property_tree::ptree& product() const { return product_; }

 private:
  std::shared_ptr<evo::Cloud_settings> record_;
  boost::property_tree::ptree product_;
  EnterSecurityKeysPage* keysPage_ = nullptr;
};

// A page that opens the product's subscription page at the provider when the user presses Next.
class PurchasePageOpener : public QWizardPage {
  Q_OBJECT
 public:
  PurchasePageOpener(const boost::property_tree::ptree& product, QWidget* parent);
  bool validatePage() override;

 private:
  boost::property_tree::ptree product_;
};

class EnterSecurityKeysPage : public QWizardPage {
  Q_OBJECT
 public:
  EnterSecurityKeysPage(std::shared_ptr<evo::Cloud_settings> record, QWidget* parent);

  bool isComplete() const override;
  void initializePage() override;

  QLineEdit* accessKeyEdit() const { return accessKey_; }
  QLineEdit* secretKeyEdit() const { return secretKey_; }
  SecretKeyField* secretKeyField() const { return secretKeyField_; }
  QLabel* statusLabel() const { return status_; }

 public slots:
  void checkInputIsValid();

 private:
  std::shared_ptr<evo::Cloud_settings> record_;
  QLineEdit* accessKey_;
  QLineEdit* secretKey_;
  SecretKeyField* secretKeyField_;
  QLabel* status_;
  bool complete_ = false;
};
