/*
 * Runs the EC2 listing and the wait for new servers away from the interface thread. Each thread
 * works on its own copy of the cloud record, taken at construction, so later changes to the shared
 * record do not reach it; results go out through members guarded by a mutex. The listing publishes
 * what it found and then terminates crashed servers of the group. The wait passes through turning
 * on, booting and network settling, and publishes status, progress and time on the way. A stop is
 * a flag tested between short sleeps, so an EC2 request under way runs to its end.
 */
#include "desktop/cloud/cloud_threads.hpp"

#include "desktop/cloud/cloud_state.hpp"
#include "desktop/cloud/ec2_endpoint.hpp"
#include "http/ec2_client.hpp"

#include <algorithm>
#include <exception>
#include <map>

namespace {

using ptree = boost::property_tree::ptree;
using Time = std::chrono::system_clock::time_point;

std::unique_ptr<evo::Cloud_settings> copyOf(const std::shared_ptr<evo::Cloud_settings>& record) {
  // The copy constructor takes the shared record's lock while it copies.
  return record ? std::make_unique<evo::Cloud_settings>(*record)
                : std::make_unique<evo::Cloud_settings>();
}

// The group's servers that report this code have failed and only cost money.
constexpr int crashedStateCode = 272;

// A missing or unreadable value is no match, so the listing terminates only servers that clearly
// report the code; cloudInstancesToTerminate, by contrast, counts a missing code as live.
bool readsAs(const ptree& tree, const char* path, int expected) {
  const auto value = tree.get_optional<int>(path);
  return value && *value == expected;
}

}  // namespace

// --- DescribeInstancesThread ----------------------------------------------------------------

DescribeInstancesThread::DescribeInstancesThread(
    const std::shared_ptr<evo::Cloud_settings>& record, QObject* parent)
    : QThread(parent), copy_(copyOf(record)) {}

DescribeInstancesThread::~DescribeInstancesThread() = default;

std::vector<DescribeInstancesThread::ptree> DescribeInstancesThread::instances() const {
  boost::mutex::scoped_lock lock(mutex_);
  return instances_;
}

void DescribeInstancesThread::run() {
  // Declared outside the try block, so that the last assignment can publish whatever was listed
  // before an exception.
  std::vector<ptree> listed;
  try {
    const Ec2Endpoint endpoint = ec2Endpoint();
    const std::string accessKey = CloudState::accessKey(*copy_);
    const auto secretKey = CloudState::secretKey(*copy_);
    std::string error;
    hv::Ec2_client::describe_instances(endpoint.host, accessKey, secretKey, listed, &error,
                                       endpoint.useHttps);
    {
      // Published before the terminations, which need a network exchange each, and with the lock
      // released again before they start, so instances() is neither late nor blocked by them.
      boost::mutex::scoped_lock lock(mutex_);
      instances_ = listed;
    }
    for (const ptree& instance : listed) {
      const std::string id = instance.get("instanceId", std::string());
      if (instance.get("groupSet.item.groupName", std::string()) != CloudState::serverGroupName ||
          id.empty() || !readsAs(instance, "instanceState.code", crashedStateCode))
        continue;
      std::vector<ptree> reply;
      // One request per server, with the result ignored: a refusal for one does not hold up the
      // next, and a server that stays is found again by a later listing.
      hv::Ec2_client::terminate_instances(endpoint.host, accessKey, secretKey, {id}, reply,
                                          &error, endpoint.useHttps);
    }
  } catch (...) {
    // A failed pass shows as the list it got so far; the interface sees no more than that.
  }
  // Repeats the assignment above for the case where an exception came before it.
  boost::mutex::scoped_lock lock(mutex_);
  instances_ = listed;
}

// --- WaitForCloudOnlineThread ---------------------------------------------------------------

WaitForCloudOnlineThread::WaitForCloudOnlineThread(
    const std::shared_ptr<evo::Cloud_settings>& record, QObject* parent, WaitForCloudSeams seams)
    : QThread(parent), seams_(std::move(seams)), copy_(copyOf(record)) {
  // Calling an empty std::function throws, so unset seams get the real clock and sleep.
  if (!seams_.clock) seams_.clock = [] { return std::chrono::system_clock::now(); };
  if (!seams_.sleep) seams_.sleep = [](std::chrono::milliseconds d) { QThread::msleep(d.count()); };
}

WaitForCloudOnlineThread::~WaitForCloudOnlineThread() = default;

// Only sets the flag; run() notices it at its next test, and a caller that needs the end must wait
// for the thread.
void WaitForCloudOnlineThread::requestStop() {
  boost::mutex::scoped_lock lock(mutex_);
  stopRequested_ = true;
}

bool WaitForCloudOnlineThread::stopRequested() const {
  boost::mutex::scoped_lock lock(mutex_);
  return stopRequested_;
}

QString WaitForCloudOnlineThread::statusText() const {
  boost::mutex::scoped_lock lock(mutex_);
  return statusText_;
}

double WaitForCloudOnlineThread::progress() const {
  boost::mutex::scoped_lock lock(mutex_);
  return progress_;
}

boost::posix_time::time_duration WaitForCloudOnlineThread::elapsed() const {
  boost::mutex::scoped_lock lock(mutex_);
  return elapsed_;
}

bool WaitForCloudOnlineThread::succeeded() const {
  boost::mutex::scoped_lock lock(mutex_);
  return succeeded_;
}

std::string WaitForCloudOnlineThread::errorText() const {
  boost::mutex::scoped_lock lock(mutex_);
  return errorText_;
}

WaitForCloudOnlineThread::ptree WaitForCloudOnlineThread::currentProduct() const {
  boost::mutex::scoped_lock lock(mutex_);
  return CloudState::currentProduct(*copy_);  // the copy's lock, after ours
}

long WaitForCloudOnlineThread::wholeSeconds(Time since) const {
  using std::chrono::floor;
  using std::chrono::seconds;
  // Both times are cut to whole seconds before subtracting, so this counts second boundaries: 10.9
  // to 11.1 gives 1, while 10.1 to 10.9 gives 0.
  return static_cast<long>((floor<seconds>(seams_.clock()) - floor<seconds>(since)).count());
}

void WaitForCloudOnlineThread::publishPhase(const char* status, Time t0) {
  // The clock is read before the lock is taken: a clock seam that called one of the getters would
  // otherwise deadlock, as the mutex is not recursive.
  const long t = wholeSeconds(t0);
  boost::mutex::scoped_lock lock(mutex_);
  statusText_ = QString::fromUtf8(status);
  elapsed_ = boost::posix_time::seconds(t);
}

void WaitForCloudOnlineThread::publishProgress(double value, Time t0) {
  const long t = wholeSeconds(t0);
  boost::mutex::scoped_lock lock(mutex_);
  progress_ = value;
  elapsed_ = boost::posix_time::seconds(t);
}

void WaitForCloudOnlineThread::appendError(const std::string& text) {
  if (text.empty()) return;
  boost::mutex::scoped_lock lock(mutex_);
  // Texts add up over all passes, so errors from early listings stay even when the wait later
  // succeeds.
  errorText_ += text;
}

void WaitForCloudOnlineThread::run() {
  const Time t0 = seams_.clock();
  // An exception leaving a thread's run() would end the program, so each becomes error text and a
  // failed wait. A product without a required field ends up here.
  try {
    waitForServers(t0);
    return;
  } catch (const std::exception& e) {
    appendError(std::string(" (") + e.what() + ") ");
  } catch (...) {
    appendError(" (unknown error) ");
  }
  boost::mutex::scoped_lock lock(mutex_);
  succeeded_ = false;
}

void WaitForCloudOnlineThread::waitForServers(Time t0) {
  const std::chrono::milliseconds step(100);
  const Ec2Endpoint endpoint = ec2Endpoint();
  int running = 0;
  int pending = 0;
  const std::string accessKey = CloudState::accessKey(*copy_);
  const auto secretKey = CloudState::secretKey(*copy_);
  const ptree product = CloudState::currentProduct(*copy_);
  const std::string imageId = product.get<std::string>("ami_id");
  const std::string instanceType = product.get<std::string>("instance_type");
  const int requested = product.get<int>("instances");
  // Time alone moves the bar by up to one half over 180 s, so it advances even when nothing
  // changes: 90 s gives 0.25.
  const auto timeFraction = [&] { return 0.5 * std::min(wholeSeconds(t0) / 180.0, 1.0); };
  const auto listActive = [&](std::vector<ptree>& list) {
    std::string error;
    list.clear();
    const bool ok = hv::Ec2_client::describe_active_instances(
        endpoint.host, accessKey, secretKey, imageId, instanceType, list, &error,
        endpoint.useHttps);
    appendError(error);
    return ok;
  };

  // Turning on: list about once a listing interval until the requested instances run.
  publishPhase("Waiting for the cloud cores to turn on...", t0);
  // Skipped when nothing is requested, which also keeps the divisions below from dividing by zero.
  // A failed listing counts as no servers running, and the loop tries again after the interval.
  while (running < requested && !stopRequested()) {
    std::vector<ptree> listed;
    pending = running = 0;
    if (listActive(listed)) hv::Ec2_client::count_instance_states(listed, pending, running);
    const double all = double(running + pending) / requested;
    const double started = double(running) / requested;
    const Time t1 = seams_.clock();
    while (running < requested) {
      // Waiting in 100 ms steps lets a stop take effect quickly, however long the interval is.
      if (stopRequested() || wholeSeconds(t1) >= seams_.listingInterval.count()) break;
      seams_.sleep(step);
      // With 4 requested, 1 running and 2 pending, the counts give 0.1 * 0.75 + 0.15 * 0.25 =
      // 0.1125. With all running they give 0.25, where the boot phase starts.
      publishProgress(0.1 * all + 0.15 * started + timeFraction(), t0);
    }
  }

  // Booting: probe every listed instance until each has answered once.
  publishPhase("Waiting for the cloud cores to boot...", t0);
  std::vector<ptree> servers;
  listActive(servers);
  // An instance without an address yet has not booted far enough to be probed; it is looked
  // up again before each pass. Probing a stand-in address would find whatever local service
  // listens there and take it for the new server.
  std::vector<std::string> addresses(servers.size());
  // Keyed by address, this remembers who has answered, so a server is not probed again after its
  // first answer.
  std::map<std::string, bool> answered;
  for (std::size_t i = 0; i < servers.size() && !stopRequested(); ++i) {
    addresses[i] = servers[i].get("ipAddress", std::string());
    if (!addresses[i].empty()) answered.emplace(addresses[i], false);
  }
  const auto total = static_cast<int>(servers.size());
  int answeredCount = 0;
  while (total > 0 && answeredCount < total && !stopRequested()) {
    const Time t2 = seams_.clock();
    while (answeredCount < total) {
      if (stopRequested() || wholeSeconds(t2) >= seams_.probeInterval.count()) break;
      seams_.sleep(step);
      publishProgress(0.15 * answeredCount / std::max(total, 1) + 0.25 + timeFraction(), t0);
    }
    if (std::find(addresses.begin(), addresses.end(), std::string()) != addresses.end()) {
      std::vector<ptree> relisted;
      if (listActive(relisted)) {
        for (std::size_t i = 0; i < servers.size(); ++i) {
          if (!addresses[i].empty()) continue;
          const std::string id = servers[i].get("instanceId", std::string());
          // Matched by id, as the order may differ between listings. Only the blank addresses are
          // filled in; the set of servers, and so `total`, stays as first listed.
          for (const ptree& now : relisted) {
            const std::string address = now.get("ipAddress", std::string());
            if (!id.empty() && now.get("instanceId", std::string()) == id && !address.empty()) {
              addresses[i] = address;
              answered.emplace(address, false);
            }
          }
        }
      }
    }
    // Counted afresh in each pass. A server without an address adds nothing, so the phase goes on
    // until every server has an address and has answered.
    answeredCount = 0;
    for (const std::string& address : addresses) {
      if (stopRequested()) break;
      if (address.empty()) continue;
      bool& done = answered[address];
      if (!done) done = seams_.probe(address, seams_.probePort, [this] { return stopRequested(); });
      if (done) ++answeredCount;
    }
  }

  // Network: time for the new servers to find each other.
  publishPhase("Initializing the cloud network...", t0);
  const double p0 = progress();
  const Time t3 = seams_.clock();
  const long settling = seams_.settlingTime.count();
  // With a settling time of zero the loop is not entered, so the division below is never by zero.
  while (!stopRequested() && wholeSeconds(t3) < settling) {
    seams_.sleep(step);
    // Spreads the rest of the bar over the settling time: from 0.7, half the time gives 0.7 + 0.3
    // * 0.5 = 0.85, and the end gives 1.
    publishProgress(p0 + (1 - p0) * std::min(wholeSeconds(t3), settling) / double(settling), t0);
  }

  boost::mutex::scoped_lock lock(mutex_);
  // Judged by the last count of the turning-on phase alone, so a stop during booting or settling
  // does not turn the result to false.
  succeeded_ = running >= requested;
}
