/*
 * Builds the report an installation sends to the update service and runs the exchange. The
 * constructor copies the environment and settles the host; run() then gathers settings, system
 * facts and crash reports into one property tree, adds the queued cloud events and hands it to the
 * network call. What was taken for sending is settled by the outcome: after success the crash
 * reports are deleted, after failure the events return to their queue. The cloud settings are
 * shared with other code, so their queue is touched under their lock, which is not held during the
 * exchange.
 */
#include "desktop/shell/update_check_thread.hpp"

#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/shell/local_clock.hpp"
#include "utility/build_record.hpp"
#include "utility/crash/crash_directory.hpp"
#include "utility/crash/crash_reports.hpp"
#include "utility/random.hpp"
#include "utility/system_info.hpp"

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QLocale>
#include <QSettings>
#include <QSysInfo>

#include <mutex>
#include <thread>

namespace {

using boost::property_tree::ptree;

// The month comes out as an abbreviated name, not a number; the stored install date and the
// reported local time share this form.
std::string simpleTimeText(const boost::posix_time::ptime& time) {
  return boost::posix_time::to_simple_string(time);
}

// A key that is missing gives empty text, so its entry is still in the report, with no value.
std::string text(const QSettings& settings, const char* key) {
  return settings.value(QString::fromLatin1(key), QString()).toString().toStdString();
}

// The crash directory of a check; none when it cannot be had (a refused directory has no
// reports to send).
std::string crashDirectory(const UpdateCheckEnvironment& environment) {
  if (!environment.crashDirectory.empty()) return environment.crashDirectory;
  try {
    // A failure here costs the report its crash part and nothing else: callers take the empty name
    // as "no directory" and go on.
    return hv::crash_report_directory();
  } catch (...) {
    return {};
  }
}

}  // namespace

UpdateCheckEnvironment& updateCheckEnvironment() {
  static UpdateCheckEnvironment environment{net::default_update_endpoint(), {}};
  return environment;
}

std::string updateServiceHost() {
  const QString fallback = QString::fromStdString(net::default_update_endpoint().host);
  // The build's host stands in only when the key is absent. A stored value that is empty or just
  // blanks stays empty after trimming, and so switches the check off even in a build that names a
  // host.
  return QSettings().value(QStringLiteral("updateServiceHost"), fallback).toString().trimmed().toStdString();
}

ptree collectClientInformation(ClientTableSize table) {
  QSettings settings;
  settings.beginGroup(QStringLiteral("ClientInfo"));
  // Stored at the first report and read back afterwards, so later reports carry the same
  // identifier; the install date below is kept the same way. With the group open, the key is
  // "ClientInfo/uuid".
  if (!settings.contains(QStringLiteral("uuid")))
    settings.setValue(QStringLiteral("uuid"), QString::fromStdString(hv::new_uuid_string()));
  if (!settings.contains(QStringLiteral("installDate")))
    settings.setValue(QStringLiteral("installDate"), QString::fromStdString(simpleTimeText(localNow())));

  // A counter that is missing or does not read as a number counts as 0, here and in the next
  // helper.
  const auto integer = [&](const char* key) { return settings.value(QString::fromLatin1(key), 0).toInt(); };
  const auto real = [&](const char* key) { return settings.value(QString::fromLatin1(key), 0.0).toDouble(); };
  ptree info;
  info.put("plexadyne.application", "plexadyne");
  info.put("plexadyne.install_date", text(settings, "installDate"));
  info.put("plexadyne.version", std::string(hv::version_number_text()));
  info.put("plexadyne.build", std::string(hv::build_number_text()));
  // Describes the program, not the machine: pointers of 8 bytes give 64, even where the processor
  // could do otherwise.
  info.put("plexadyne.architecture", static_cast<int>(sizeof(void*) * 8));
  info.put("user.install_name", text(settings, "installName"));
  info.put("user.install_company", text(settings, "installCompany"));
  // Language and territory are sent as English names, whatever language the interface is in.
  const QLocale locale;
  info.put("user.language", QLocale::languageToString(locale.language()).toStdString());
  info.put("user.country", QLocale::territoryToString(locale.territory()).toStdString());
  info.put("user.last_cloud_access_id", text(settings, "lastCloudAccessId"));
  info.put("user.last_cloud_type", text(settings, "lastCloudType"));
  info.put("user.last_cloud_cores", integer("lastCloudCores"));
  info.put("user.last_cloud_instances", integer("lastCloudInstances"));
  info.put("user.last_cloud_price", text(settings, "lastCloudPrice"));
  info.put("user.last_cloud_instance_type", text(settings, "lastCloudInstanceType"));
  info.put("user.last_cloud_ami_id", text(settings, "lastCloudAmiId"));
  info.put("user.last_cloud_product_code", text(settings, "lastCloudProductCode"));
  info.put("system.uuid", text(settings, "uuid"));
  info.put("system.host_name", QSysInfo::machineHostName().toStdString());
  info.put("system.platform", "Linux");
  // May be 0, which the standard library answers when it cannot tell the number.
  info.put("system.cpu_cores", static_cast<int>(std::thread::hardware_concurrency()));
  info.put("system.cpu_name", hv::cpu_name());
  info.put("system.local_time", simpleTimeText(localNow()));
  info.put("usage.start_ups", integer("startUps"));
  info.put("usage.projects", integer("projects"));
  info.put("usage.searches", integer("searches"));
  info.put("usage.real_searches", integer("realSearches"));
  info.put("usage.cloud_searches", integer("cloudSearches"));
  info.put("usage.search_hours", real("searchHours"));
  info.put("usage.cloud_search_hours", real("cloudSearchHours"));
  info.put("usage.core_hours", real("coreHours"));
  info.put("usage.cloud_core_hours", real("cloudCoreHours"));
  info.put("usage.private_cloud_searches", integer("privateCloudSearches"));
  info.put("usage.private_cloud_search_hours", real("privateCloudSearchHours"));
  info.put("usage.private_cloud_core_hours", real("privateCloudCoreHours"));
  info.put("usage.current_data_rows", table.rows);
  info.put("usage.current_data_cols", table.cols);
  // The group must be closed first: the limit below is stored outside it, and inside it the lookup
  // would go to "ClientInfo/cloudSearchHourLimit" and fall back to 24 hours.
  settings.endGroup();
  info.put("user.cloud_search_time_limit",
           settings.value(QStringLiteral("cloudSearchHourLimit"), 24).toInt());
  // Looks in the shared environment, while run() later deletes from the thread's own copy, so the
  // shared one must stay unchanged while a check is under way.
  const std::string crashes = crashDirectory(updateCheckEnvironment());
  if (!crashes.empty()) hv::add_crash_reports(info, crashes);
  return info;
}

// `cloud` may be null; the check then carries no events. The environment is a copy, so the host
// set below leaves the shared one as it was.
CheckUpdatesThread::CheckUpdatesThread(std::shared_ptr<evo::Cloud_settings> cloud,
                                       ClientTableSize table, QObject* parent)
    : QThread(parent), cloud_(std::move(cloud)), table_(table), environment_(updateCheckEnvironment()) {
  // Read here, on the interface thread, like the rest of the settings the check needs.
  environment_.endpoint.host = updateServiceHost();
}

// run() uses members of this class, so the wait has to happen here, before they are destroyed; the
// base destructor would come too late. For a thread that was never started it returns at once.
CheckUpdatesThread::~CheckUpdatesThread() { wait(); }

void CheckUpdatesThread::run() {
  if (environment_.endpoint.host.empty()) {
    // Nothing leaves the machine, and nothing queued for the service is taken.
    log << "No update service is set.\n";
    succeeded = false;
    return;
  }
  ptree client = collectClientInformation(table_);
  ptree events;
  if (cloud_) {
    std::lock_guard<std::recursive_mutex> guard(cloud_->lock);
    // Takes the whole queue in one step and leaves an empty one, so others can go on queueing
    // during the exchange.
    events.swap(cloud_->log_queue);
  }
  // The report gets a copy; `events` keeps its content for the way back to the queue if the check
  // fails. With no events the entry is left out altogether.
  if (!events.empty()) client.put_child("user.cloud_events", events);
  succeeded = net::check_for_updates(log, client, updateInformation, environment_.endpoint);
  if (succeeded) {
    const std::string crashes = crashDirectory(environment_);
    if (!crashes.empty()) hv::remove_crash_reports(crashes);
  } else if (cloud_ && !events.empty()) {
    // Not sent: back at the front of the queue, before what was queued meanwhile, for the
    // next check.
    std::lock_guard<std::recursive_mutex> guard(cloud_->lock);
    // With A and B taken and C queued during the exchange, the result is A, B, C, so the order in
    // time holds for the next check.
    ptree queue = std::move(events);
    for (auto& item : cloud_->log_queue) queue.push_back(item);
    cloud_->log_queue.swap(queue);
  }
}
