/*
 * Drives the cloud tab: it draws the shared cloud record into the widgets and turns the user's
 * input into changes of that record. Clicks change the record through CloudState, then the
 * settings are saved and updateCloudView redraws everything from the record. Server states come
 * from a listing thread, whose result replaces the record's list and decides whether the timer
 * goes on; a separate thread waits for the cloud to come online and is followed by a fresh
 * listing. Both finish handlers ignore signals from a thread that has since been replaced.
 * setupCloudView makes the connections the timer and the input fields depend on.
 */
#include "desktop/cloud/cloud_tab.hpp"

#include "desktop/cloud/cloud_register_wizard.hpp"
#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/instance_cores.hpp"
#include "desktop/cloud/secret_key_field.hpp"
#include "desktop/shell/main_window_form.hpp"
#include "desktop/shell/user_prompt.hpp"
#include "http/http_connection.hpp"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <map>

namespace {

using ptree = boost::property_tree::ptree;

// Milliseconds between listings: one minute while the window is active, two while it is not.
constexpr int listingInterval = 60000;
constexpr int inactiveListingInterval = 120000;
// Age in milliseconds beyond which a listing still held is given up at the next start.
constexpr long long listingGiveUp = 120000;

// A missing entry and one that is no number both read as 0.
int readInt(const ptree& tree, const char* path) { return tree.get(path, 0); }

// Raises a counter for its lifetime.
class Raised {
 public:
  // A counter rather than a flag, so that updates may nest: when an inner one ends, the value is
  // still above 0 for the outer one. The counter must outlive this object.
  explicit Raised(int& counter) : counter_(counter) { ++counter_; }
  ~Raised() { --counter_; }
  Raised(const Raised&) = delete;
  Raised& operator=(const Raised&) = delete;

 private:
  int& counter_;
};

}  // namespace

// Takes two separate tallies of the instances: the numeric state code decides the headline, while
// the state's name groups the cores shown in brackets. A running server of 16 cores and a pending
// one of 8 give "(8 loading, 16 online)", in the map's alphabetical order.
QString cloudStatusText(const ptree& product, const std::vector<ptree>& instances,
                        bool waitThreadExists) {
  const int requested = readInt(product, "instances");
  int running = 0;
  int pending = 0;
  // "online" starts at 0 so that it is listed even when no server runs.
  std::map<std::string, int> cores{{"online", 0}};
  for (const ptree& instance : instances) {
    // Stays empty when the code is missing or no number, so such an instance counts as neither
    // running nor pending, though its cores are still listed under its name.
    const auto code = instance.get_optional<int>("instanceState.code");
    if (code && *code == 16) ++running;
    if (code && *code == 0) ++pending;
    std::string label = instance.get("instanceState.name", std::string("???"));
    if (label == "running") label = "online";
    if (label == "pending") label = "loading";
    // This code decides the label whatever name the listing gives.
    if (code && *code == 272) label = "crashed";
    // Adds cores, not instances; a type that is not known contributes cloudTabUnknownTypeCores.
    cores[label] += instanceTypeCores(instance.get("instanceType", std::string()),
                                      cloudTabUnknownTypeCores);
  }
  const char* state = "Cloud is turned off";
  const char* colour = "DarkRed";
  // Loading comes before online: with 2 servers requested, 2 running and 1 more pending, the cloud
  // still shows as loading. The wait thread covers the time before any server is listed.
  if (pending >= 1 || waitThreadExists) {
    state = "Cloud is loading";
    colour = "Olive";
  } else if (requested > 0 && running >= requested) {
    // At least as many as requested: with 2 requested, 2 or 3 running are online, while 1 running
    // falls through to "waiting offline".
    state = "Cloud is online";
    colour = "DarkGreen";
  } else if (requested > 0) {
    state = "Cloud is waiting offline";
    colour = "Black";
  }
  QString counts;
  for (const auto& [label, n] : cores) {
    if (label == "terminated") continue;
    if (!counts.isEmpty()) counts += QStringLiteral(", ");
    // Names from the listing end up in rich text, so they are escaped; otherwise markup characters
    // in them would be read as tags.
    counts += QStringLiteral("%1 %2").arg(n).arg(QString::fromStdString(label).toHtmlEscaped());
  }
  // A product that requests no servers needs no "(0 online)"; one that does request them keeps it
  // as the sign that none has come up.
  if (counts == QLatin1String("0 online") && requested == 0) counts.clear();
  if (!counts.isEmpty()) counts = QStringLiteral(" (") + counts + QStringLiteral(")");
  return QStringLiteral("<p style=\"color: %1;\"><b>").arg(QLatin1String(colour)) +
         QLatin1String(state) + counts + QStringLiteral("</b></p>");
}

// --- construction and the view --------------------------------------------------------------

CloudTab::CloudTab(Ui_MainWindow& ui, QWidget* window, Hooks hooks)
    : QObject(window), ui_(ui), window_(window), hooks_(std::move(hooks)),
      cloudListTimer_(hooks_.listTimer != nullptr ? hooks_.listTimer : new QTimer(this)),
      productButtons_(new QButtonGroup(this)),
      secretKeyField_(new SecretKeyField(ui_.cloudSecretKeyEdit)) {
  // Hooks left unset get defaults here, so the methods below call them without checking.
  if (!hooks_.record) {
    auto fallback = std::make_shared<evo::Cloud_settings>();
    // The lambda holds the shared pointer, so each call returns the same record and changes made
    // through one call are seen by the next.
    hooks_.record = [fallback] { return fallback; };
  }
  if (!hooks_.saveCloudSettings) hooks_.saveCloudSettings = [] {};
  if (!hooks_.anySearchRunning) hooks_.anySearchRunning = [] { return false; };
  if (!hooks_.signalStopRunningSearches) hooks_.signalStopRunningSearches = [] {};
  if (!hooks_.stopAllSearches) hooks_.stopAllSearches = [] {};
  if (!hooks_.isActiveWindow) hooks_.isActiveWindow = [window] { return window->isActiveWindow(); };
  if (!hooks_.listingClock) {
    // A steady clock, since only the age of a listing matters: setting the system time must not
    // make one look expired or fresh.
    hooks_.listingClock = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  if (!hooks_.waitSeams) hooks_.waitSeams = [] { return defaultWaitForCloudSeams(); };
}

// The threads' finished signals lead into this object, so they are cut off before its members go.
CloudTab::~CloudTab() { shutDownThreads(); }

void CloudTab::setWaitSeams(std::function<WaitForCloudSeams()> seams) {
  // An empty function brings back the default, which keeps the unchecked call in
  // startWaitForCloudOnline valid.
  hooks_.waitSeams = seams ? std::move(seams) : [] { return defaultWaitForCloudSeams(); };
}

// To be called once, since a second call would double the connections and run each slot twice.
void CloudTab::setupCloudView() {
  connect(ui_.cloudAccessKeyEdit, &QLineEdit::textChanged, this,
          &CloudTab::cloudView_checkKeysAreValid);
  connect(secretKeyField_, &SecretKeyField::keyChanged, this,
          &CloudTab::cloudView_checkKeysAreValid);
  productButtons_->setExclusive(true);
  // idClicked comes from clicks only, not from the setChecked calls in updateCloudView.
  connect(productButtons_, &QButtonGroup::idClicked, this, &CloudTab::cloudView_saveCloudType);
  // Only sets the interval; updateCloudServerListFinished starts the timer once a first listing is
  // done.
  cloudListTimer_->setInterval(listingInterval);
  connect(cloudListTimer_, &QTimer::timeout, this, &CloudTab::startUpdateCloudServerList);
}

void CloudTab::saveSettings() { hooks_.saveCloudSettings(); }

void CloudTab::updateCloudView() {
  // While raised, the slots for the product and the hour limit return at once, so values set here
  // from the record and the settings are not taken for user input and saved again.
  const Raised updating(viewUpdating_);
  const auto shared = record();
  const std::vector<ptree> products = CloudState::products(*shared);
  std::vector<ptree> instances;
  {
    // Held only for the copy, so no widget is touched while other threads may be waiting for the
    // record.
    std::lock_guard<std::recursive_mutex> lock(shared->lock);
    instances = shared->servers;
  }
  const std::string title = CloudState::descriptionTitle(*shared);
  // An empty text leaves what the form already shows.
  if (!title.empty()) {
    ui_.cloudDescriptionTitle->setText(
        QStringLiteral("<span style=\"font-size:18px; font-weight:600;\">") +
        QString::fromStdString(title).toHtmlEscaped() + QStringLiteral("</span>"));
  }
  const std::string text = CloudState::descriptionText(*shared);
  if (!text.empty()) ui_.cloudDescriptionText->setText(QString::fromStdString(text));

  // The list starts at one hour, so entry i stands for i + 1 hours: the default of 24 selects
  // index 23.
  const int hours = QSettings().value(QStringLiteral("cloudSearchHourLimit"), 24).toInt();
  if (hours != ui_.cloudSearchHourLimit->currentIndex() + 1)
    ui_.cloudSearchHourLimit->setCurrentIndex(hours - 1);

  const bool searching = hooks_.anySearchRunning();
  const int current = CloudState::currentProductIndex(*shared);

  // Button ids are the positions in the product list, without gaps. Adding and removing only at
  // the end keeps it so, and button(i) below relies on it.
  const auto count = [this] { return static_cast<int>(productButtons_->buttons().size()); };
  while (count() < static_cast<int>(products.size())) {
    auto* button = new QToolButton(window_);
    button->setCheckable(true);
    button->setFixedSize(100, 75);
    const int id = count();
    ui_.productsGrid->addWidget(button, 0, id);
    productButtons_->addButton(button, id);
  }
  while (count() > static_cast<int>(products.size())) {
    QAbstractButton* last = productButtons_->button(count() - 1);
    ui_.productsGrid->removeWidget(last);
    productButtons_->removeButton(last);
    last->hide();
    // This may run inside the click signal of one of these buttons, so the button must not be
    // deleted before control returns to the event loop. It is hidden at once instead.
    last->deleteLater();
  }
  QFont normal;  // the default font
  normal.setPixelSize(12);
  QFont bold = normal;
  bold.setWeight(QFont::Bold);
  for (int i = 0; i < static_cast<int>(products.size()); ++i) {
    QAbstractButton* button = productButtons_->button(i);
    const bool checked = i == current;
    button->setChecked(checked);
    // The product cannot be changed while a search runs.
    button->setEnabled(!searching);
    button->setFont(checked ? bold : normal);
    const int cores = readInt(products[i], "total_cores");
    // A product without cores in the cloud stands for the user's own machine.
    button->setText(cores >= 1 ? QStringLiteral("%1 cores").arg(cores)
                               : QStringLiteral("Local\r\nComputer"));
    if (checked)
      ui_.cloudPerCorePrice->setText(
          QString::fromStdString(products[i].get("core_price", std::string())));
  }

  const bool keys = CloudState::hasKeys(*shared);
  // Stored keys cannot be edited in place; the fields open again once the record no longer holds
  // both.
  ui_.cloudAccessKeyEdit->setEnabled(!keys);
  ui_.cloudSecretKeyEdit->setEnabled(!keys);
  if (keys) {
    ui_.cloudResetAccountButton->setText(QStringLiteral("Sign Out..."));
    // Showing the stored keys is no new input: the result of the check that stored them stays.
    // The secret key is shown as a fixed mask, never as its characters.
    const QSignalBlocker blockAccess(ui_.cloudAccessKeyEdit);
    ui_.cloudAccessKeyEdit->setText(QString::fromStdString(CloudState::accessKey(*shared)));
    secretKeyField_->showStoredKey(CloudState::secretKeyText(*shared));
  } else {
    ui_.cloudResetAccountButton->setText(QStringLiteral("Create New Account..."));
  }

  ui_.cloudStatusText->setText(
      cloudStatusText(CloudState::currentProduct(*shared), instances, !waitThread_.isNull()));
  ui_.cloudManualControlButton->setEnabled(keys);
  // Pending servers count too, so the cloud can be turned off while it is still loading.
  ui_.cloudManualControlButton->setText(CloudState::activeInstanceCount(*shared) > 0
                                            ? QStringLiteral("Turn Off...")
                                            : QStringLiteral("Turn On..."));
}

void CloudTab::selectCheckedProduct() {
  const auto shared = record();
  // -1 when no button is checked, which the range test below turns into no change.
  const int id = productButtons_->checkedId();
  if (id >= 0 && id < static_cast<int>(CloudState::products(*shared).size()))
    CloudState::selectProduct(*shared, id);
}

void CloudTab::cloudView_saveCloudType() {
  if (viewUpdating_ > 0) return;
  const auto shared = record();
  const std::vector<ptree> products = CloudState::products(*shared);
  const int id = productButtons_->checkedId();
  // The list may have become shorter since the buttons were drawn; redrawing brings them back in
  // step.
  if (id < 0 || id >= static_cast<int>(products.size())) {
    updateCloudView();
    return;
  }
  const ptree& clicked = products[static_cast<std::size_t>(id)];
  // A click on the product already in use neither saves nor asks for a registration.
  if (clicked == CloudState::currentProduct(*shared)) return;
  const auto select = [&] {
    CloudState::selectProduct(*shared, id);
    saveSettings();
    updateCloudView();
  };
  // Without keys the choice is only remembered and no registration is asked for yet. With keys, a
  // product the account has not activated must pass through the wizard before it is selected.
  if (!CloudState::hasKeys(*shared) ||
      CloudState::isProductActivated(*shared, clicked.get("product_code", std::string()))) {
    select();
    return;
  }
  // The click has already moved the check mark, so after a refusal the redraw puts it back on the
  // product still in use.
  if (!registerForCloudProduct(clicked)) {
    updateCloudView();
    return;
  }
  select();
  // Comes after the selection, so that the start finds the new product in the record.
  if (CloudState::hasKeys(*shared)) startCloudInstances(false, true, false);
}

void CloudTab::on_cloudSearchHourLimit_currentIndexChanged(int) {
  if (viewUpdating_ > 0) return;
  // The reverse of the reading in updateCloudView: index 0 is stored as 1 hour.
  QSettings().setValue(QStringLiteral("cloudSearchHourLimit"),
                       ui_.cloudSearchHourLimit->currentIndex() + 1);
}

void CloudTab::on_cloudManualControlButton_clicked() {
  // Counted anew from the record instead of read from the button's caption, which may be older
  // than the latest listing.
  if (CloudState::activeInstanceCount(*record()) > 0)
    shutdownCloudInstances();
  else
    startCloudInstances(true, true, false);
}

// Runs the wizard and, when it is accepted, takes over its keys and registers the product for
// them. The product is not selected here; that is left to the caller. Nothing is stored on a
// refusal.
bool CloudTab::registerForCloudProduct(ptree product) {
  const auto shared = record();
  CloudRegisterWizard wizard(shared, product, window_);
  if (userPrompt().runDialog(wizard) != QDialog::Accepted) {
    updateCloudView();
    return false;
  }
  const std::string accessKey = wizard.accessKey();
  CloudState::assignKeys(*shared, accessKey, wizard.secretKey());
  const std::string code = product.get("product_code", std::string());
  // A product without a code needs no registration, so only the keys are taken over.
  if (!code.empty()) CloudState::registerProduct(*shared, accessKey, code);
  saveSettings();
  updateCloudView();
  return true;
}

bool CloudTab::registerForCurrentCloudProduct() {
  // Brings the button checked in the view into the record first, so that the wizard opens for the
  // product the user sees as chosen.
  selectCheckedProduct();
  return registerForCloudProduct(CloudState::currentProduct(*record()));
}

// --- the listing and the wait ---------------------------------------------------------------

void CloudTab::startUpdateCloudServerList() {
  if (listingThread_) {
    // At most one listing is current. With a start at 0, calls at 60000 and 120000 only redraw;
    // one at 120001 gives the listing up and starts another.
    if (hooks_.listingClock() - listingStarted_ <= listingGiveUp) {
      updateCloudView();
      return;
    }
    DescribeInstancesThread* old = listingThread_;
    // Cut off first, so that a late answer cannot overwrite the result of the listing that
    // follows.
    disconnect(old, &QThread::finished, this, &CloudTab::updateCloudServerListFinished);
    if (old->isFinished()) {
      old->deleteLater();  // its finished() has gone out already
    } else {
      connect(old, &QThread::finished, old, &QObject::deleteLater);
      // Remembered so that shutDownThreads can still wait for it; it deletes itself when it ends.
      abandoned_.emplace_back(old);
    }
    listingThread_ = nullptr;
  }
  const auto shared = record();
  if (!CloudState::hasKeys(*shared)) {
    updateCloudView();
    return;
  }
  // Taken just before the thread starts, as the age checked above is counted from here.
  listingStarted_ = hooks_.listingClock();
  listingThread_ = new DescribeInstancesThread(shared, window_);
  connect(listingThread_, &QThread::finished, this, &CloudTab::updateCloudServerListFinished);
  listingThread_->start(QThread::InheritPriority);
}

void CloudTab::updateCloudServerListFinished() {
  // A finished() queued before its thread was abandoned must not take the new listing's place.
  if (sender() != nullptr && sender() != listingThread_.data()) return;
  const auto shared = record();
  // A direct call has no sender and passes the test above; if no listing is held either, only the
  // decision about the timer below remains.
  if (listingThread_) {
    std::vector<ptree> instances = listingThread_->instances();
    // Swaps the lists, so `instances` holds the previous listing afterwards and must not be used
    // as the new one.
    CloudState::setServers(*shared, instances);
    saveSettings();
    updateCloudView();
    listingThread_->deleteLater();
    listingThread_ = nullptr;
  }
  // Listing goes on while someone can see the status, while servers are active or while the
  // product asks for servers. Only when none of these holds does the timer stop.
  const bool goesOn = ui_.cloudStatusText->isVisible() ||
                      CloudState::activeInstanceCount(*shared) > 0 ||
                      readInt(CloudState::currentProduct(*shared), "instances") > 0;
  if (!goesOn) {
    cloudListTimer_->stop();
    return;
  }
  // Setting the interval of a running timer restarts it, so the pause counts from the end of this
  // listing.
  cloudListTimer_->setInterval(hooks_.isActiveWindow() ? listingInterval : inactiveListingInterval);
  if (!cloudListTimer_->isActive()) cloudListTimer_->start();
}

void CloudTab::startWaitForCloudOnline() {
  if (waitThread_) {
    WaitForCloudOnlineThread* old = waitThread_;
    // Must precede the loop below: the events handled there could otherwise run the finish
    // handler, which clears waitThread_ and starts a listing.
    disconnect(old, &QThread::finished, this, &CloudTab::waitForCloudOnlineFinished);
    old->requestStop();
    while (!old->isFinished()) {
      // Handles events instead of blocking, so the window stays responsive until the old thread
      // has ended; the short sleep keeps the loop from using a full core.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
      QThread::msleep(1);
    }
    old->deleteLater();
    waitThread_ = nullptr;
  }
  // Reset, so that nobody reads the outcome of the previous wait as that of the new one.
  waitResult_ = false;
  waitMessage_.clear();
  waitThread_ = new WaitForCloudOnlineThread(record(), window_, hooks_.waitSeams());
  connect(waitThread_, &QThread::finished, this, &CloudTab::waitForCloudOnlineFinished);
  waitThread_->start(QThread::InheritPriority);
  // Comes after waitThread_ is set, since its presence is what makes the status read "Cloud is
  // loading".
  updateCloudView();
}

void CloudTab::waitForCloudOnlineFinished() {
  if (sender() != nullptr && sender() != waitThread_.data()) return;
  if (!waitThread_ || !waitThread_->isFinished()) return;
  // Outcome and message are copied out before the thread is handed over for deletion.
  waitResult_ = waitThread_->succeeded();
  waitMessage_ = QString::fromStdString(waitThread_->errorText());
  waitThread_->deleteLater();
  // Cleared before the new listing, so that the next redraw takes the status from the servers
  // alone.
  waitThread_ = nullptr;
  startUpdateCloudServerList();
}

void CloudTab::shutDownThreads() {
  // Asked to stop before any waiting begins, so it can wind down while other threads are waited
  // for.
  if (waitThread_) waitThread_->requestStop();
  // The time one whole exchange may take plus five seconds. It applies to each thread in turn, so
  // several slow ones add up.
  const auto bound = http::Exchange_deadlines{}.exchange + std::chrono::seconds(5);
  std::vector<QThread*> threads;
  if (waitThread_) threads.push_back(waitThread_);
  if (listingThread_) threads.push_back(listingThread_);
  for (const auto& old : abandoned_)
    if (old) threads.push_back(old);
  for (QThread* thread : threads) {
    // No signal of the thread may reach this object any more, whether it ends during the wait or
    // after it.
    disconnect(thread, nullptr, this, nullptr);
    if (!thread->wait(QDeadlineTimer(std::chrono::duration_cast<std::chrono::milliseconds>(bound)))) {
      // Still in a request: nothing may destroy it while it runs, so it leaves the window
      // and goes when it ends.
      thread->setParent(nullptr);
      connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    } else {
      thread->deleteLater();
    }
  }
  // With nothing held any more, a second call finds no thread and returns without waiting.
  waitThread_ = nullptr;
  listingThread_ = nullptr;
  abandoned_.clear();
}
