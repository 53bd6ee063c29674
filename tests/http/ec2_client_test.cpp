// The EC2 query client against our loopback stand-in of the service: signatures the stand-in
// verifies on its own, each action's parameters, replies and errors, and the fault modes.
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "http/ec2_client.hpp"
#include "http_test_support.hpp"
#include "support/ec2_stand_in.hpp"
#include "utility/text.hpp"

namespace {

using hv::Ec2_client;
using plx_test::Ec2_instance;
using plx_test::Ec2_stand_in;
using ptree = boost::property_tree::ptree;
using Params = std::vector<std::pair<std::string, std::string>>;

const std::string access_key = "AKIDEXAMPLE";
const std::string secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";

// Everything before the five common parameters and the signature.
Params action_parameters(const plx_test::Ec2_logged_request& r) {
  return Params(r.parameters.begin(), r.parameters.end() - std::min<std::size_t>(6, r.parameters.size()));
}

TEST(Ec2StandIn, VerifierMatchesThePublishedExample) {
  const Params decoded{{"Action", "DescribeJobFlows"},
                       {"Version", "2009-03-31"},
                       {"AWSAccessKeyId", "AKIAIOSFODNN7EXAMPLE"},
                       {"SignatureVersion", "2"},
                       {"SignatureMethod", "HmacSHA256"},
                       {"Timestamp", "2011-10-03T15:19:30"}};
  EXPECT_EQ(plx_test::ec2_stand_in_signature("elasticmapreduce.amazonaws.com",
                                             "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", decoded),
            "i91nKc4PWAt0JJIdXwz9HxZCJDdiy6cf/Mj6vPxyYIs=");
}

class Ec2Client : public plx_test::Http_test {
protected:
  Ec2Client() {
    ec2_.add_account(access_key, secret_key);
  }
  plx_test::Ec2_stand_in::Options options_;
  Ec2_stand_in ec2_{options_};
  std::string host_ = ec2_.host();
};

struct Action_case {
  const char* name;
  std::function<bool(const std::string& host, std::vector<ptree>& list, std::string* error)> call;
  Params parameters;  // the action's own, decoded, in order
  bool ok;
  std::size_t listed;
};

class Ec2ClientActions : public Ec2Client, public ::testing::WithParamInterface<Action_case> {};

TEST_P(Ec2ClientActions, SendsTheParametersInOrderAndReadsTheReply) {
  ec2_.add_group("plexadyne-group", "Plexadyne Cloud Server Group");
  ec2_.add_instance({"i-a", "ami-1", "c3.large", 16, "127.0.0.2", "plexadyne-group", "r-1"});
  ec2_.add_instance({"i-b", "ami-1", "c3.large", 48, "", "plexadyne-group", "r-1"});
  ec2_.add_instance({"i-c", "ami-2", "c3.large", 0, "", "plexadyne-group", "r-2"});
  const Action_case& c = GetParam();
  std::vector<ptree> list(3);
  std::string error = "old\n";
  EXPECT_EQ(c.call(host_, list, &error), c.ok) << error;
  EXPECT_EQ(error, "old\n");
  EXPECT_EQ(list.size(), c.listed);
  const auto log = ec2_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].verdict, "accepted");
  EXPECT_EQ(log[0].status, 200);
  EXPECT_EQ(action_parameters(log[0]), c.parameters);
  // The common parameters follow in their fixed order, the signature last.
  const std::vector<std::string> common{"Version", "AWSAccessKeyId", "Timestamp",
                                        "SignatureMethod", "SignatureVersion", "Signature"};
  ASSERT_GE(log[0].parameters.size(), 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(log[0].parameters[log[0].parameters.size() - 6 + k].first, common[k]);
  }
}

#define CALL(expr) [](const std::string& host, std::vector<ptree>& list, std::string* error) { \
  (void)list; return expr; }

INSTANTIATE_TEST_SUITE_P(
    Table, Ec2ClientActions,
    ::testing::Values(
        Action_case{"VerifyKeys",
                    CALL(Ec2_client::verify_keys(host, access_key, secret_key, error, false)),
                    {{"Action", "DescribeInstances"}}, true, 3},
        Action_case{"DescribeInstances",
                    CALL(Ec2_client::describe_instances(host, access_key, secret_key, list, error,
                                                        false)),
                    {{"Action", "DescribeInstances"}}, true, 3},
        Action_case{"DescribeActiveInstances",
                    CALL(Ec2_client::describe_active_instances(host, access_key, secret_key,
                                                               "ami-1", "c3.large", list, error,
                                                               false)),
                    {{"Action", "DescribeInstances"},
                     {"Filter.1.Name", "image-id"},
                     {"Filter.1.Value.1", "ami-1"},
                     {"Filter.2.Name", "instance-type"},
                     {"Filter.2.Value.1", "c3.large"},
                     {"Filter.3.Name", "instance-state-code"},
                     {"Filter.3.Value.1", "0"},
                     {"Filter.3.Value.2", "16"}},
                    true, 1},
        Action_case{"RunInstances",
                    CALL(Ec2_client::run_instances(host, access_key, secret_key, "ami-9",
                                                   "c3.xlarge", 2, "plexadyne-group", list,
                                                   error, false)),
                    {{"Action", "RunInstances"},
                     {"ImageId", "ami-9"},
                     {"InstanceInitiatedShutdownBehavior", "terminate"},
                     {"InstanceType", "c3.xlarge"},
                     {"MaxCount", "2"},
                     {"MinCount", "2"},
                     {"SecurityGroup.1", "plexadyne-group"}},
                    true, 2},
        Action_case{"TerminateInstances",
                    CALL(Ec2_client::terminate_instances(host, access_key, secret_key,
                                                         {"i-a", "i-c"}, list, error, false)),
                    {{"Action", "TerminateInstances"}, {"InstanceId.1", "i-a"}, {"InstanceId.2", "i-c"}},
                    true, 2},
        Action_case{"DescribeSecurityGroups",
                    CALL(Ec2_client::describe_security_groups(host, access_key, secret_key,
                                                              "plexadyne-group", list, error,
                                                              false)),
                    {{"Action", "DescribeSecurityGroups"}, {"GroupName.1", "plexadyne-group"}},
                    true, 1},
        Action_case{"SecurityGroupExists",
                    CALL(Ec2_client::security_group_exists(host, access_key, secret_key,
                                                           "plexadyne-group", error, false)),
                    {{"Action", "DescribeSecurityGroups"}, {"GroupName.1", "plexadyne-group"}},
                    true, 3},
        Action_case{"CreateSecurityGroup",
                    CALL(Ec2_client::create_security_group(host, access_key, secret_key, "other",
                                                           "Plexadyne Cloud Server Group", error,
                                                           false)),
                    {{"Action", "CreateSecurityGroup"},
                     {"GroupName", "other"},
                     {"GroupDescription", "Plexadyne Cloud Server Group"}},
                    true, 3},
        Action_case{"AuthorizeSecurityGroupIngress",
                    CALL(Ec2_client::authorize_security_group_ingress(host, access_key,
                                                                      secret_key,
                                                                      "plexadyne-group", "tcp",
                                                                      443, 443, error, false)),
                    {{"Action", "AuthorizeSecurityGroupIngress"},
                     {"GroupName", "plexadyne-group"},
                     {"IpPermissions.1.IpProtocol", "tcp"},
                     {"IpPermissions.1.FromPort", "443"},
                     {"IpPermissions.1.ToPort", "443"},
                     {"IpPermissions.1.IpRanges.1.CidrIp", "0.0.0.0/0"}},
                    true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

#undef CALL

TEST_F(Ec2Client, TwelveInstanceIdsTravelInListOrderAndAreSignedByName) {
  std::vector<std::string> ids;
  for (int k = 1; k <= 12; ++k) {
    ids.push_back("i-" + std::to_string(k));
    ec2_.add_instance({ids.back(), "ami-1", "t1", 16, "", "g", ""});
  }
  std::vector<ptree> list;
  std::string error;
  ASSERT_TRUE(Ec2_client::terminate_instances(host_, access_key, secret_key, ids, list, &error,
                                              false))
      << error;
  EXPECT_EQ(list.size(), 12u);
  const auto log = ec2_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].verdict, "accepted");
  const Params& p = log[0].parameters;
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(p[k].first, "InstanceId." + std::to_string(k));
    EXPECT_EQ(p[k].second, "i-" + std::to_string(k));
  }
  // The hand-sorted string to sign, from the values that travelled.
  std::string timestamp;
  for (const auto& [name, value] : p) {
    if (name == "Timestamp") timestamp = value;
  }
  ASSERT_EQ(timestamp.size(), 20u);
  const std::string stamp = timestamp.substr(0, 13) + "%3A" + timestamp.substr(14, 2) + "%3A" +
                            timestamp.substr(17);
  const std::string to_sign =
      "GET\n" + host_ + "\n/\nAWSAccessKeyId=AKIDEXAMPLE&Action=TerminateInstances"
      "&InstanceId.1=i-1&InstanceId.10=i-10&InstanceId.11=i-11&InstanceId.12=i-12"
      "&InstanceId.2=i-2&InstanceId.3=i-3&InstanceId.4=i-4&InstanceId.5=i-5&InstanceId.6=i-6"
      "&InstanceId.7=i-7&InstanceId.8=i-8&InstanceId.9=i-9&SignatureMethod=HmacSHA256"
      "&SignatureVersion=2&Timestamp=" + stamp + "&Version=2014-06-15";
  const std::string digest = Ec2_client::hmac_sha256(secret_key, to_sign);
  EXPECT_EQ(p.back().second, hv::base64_encode(digest.data(), digest.size()));
}

TEST_F(Ec2Client, RejectedKeysAppendTheServiceErrorAfterOldText) {
  std::string error = "old\n";
  EXPECT_FALSE(Ec2_client::verify_keys(host_, "AKIDUNKNOWN", secret_key, &error, false));
  EXPECT_EQ(error, "old\nAuthFailure: AWS was not able to validate the provided access credentials\n");

  error = "old\n";
  EXPECT_FALSE(Ec2_client::verify_keys(host_, access_key, "wrong secret", &error, false));
  EXPECT_EQ(error.rfind("old\nSignatureDoesNotMatch: ", 0), 0u) << error;
  EXPECT_EQ(error.find("wrong secret"), std::string::npos);

  const auto log = ec2_.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].verdict, "unknown key");
  EXPECT_EQ(log[0].status, 401);
  EXPECT_EQ(log[1].verdict, "mismatch");
  EXPECT_EQ(log[1].status, 403);
}

TEST_F(Ec2Client, DuplicateRuleCountsAsOpenInBothWordings) {
  ec2_.add_group("plexadyne-group", "d");
  for (const auto form : {Ec2_stand_in::Duplicate_form::permission_already_authorized,
                          Ec2_stand_in::Duplicate_form::rule_already_exists}) {
    ec2_.set_duplicate_form(form);
    std::string error;
    EXPECT_TRUE(Ec2_client::authorize_security_group_ingress(
        host_, access_key, secret_key, "plexadyne-group", "tcp", 443, 443, &error, false));
    EXPECT_TRUE(Ec2_client::authorize_security_group_ingress(
        host_, access_key, secret_key, "plexadyne-group", "tcp", 443, 443, &error, false))
        << error;
    EXPECT_EQ(error.rfind("InvalidPermission.Duplicate: ", 0), 0u) << error;
  }
  EXPECT_EQ(ec2_.rules("plexadyne-group").size(), 1u);
  // A different failure stays a failure, even after a duplicate line in the receiver.
  std::string error = "InvalidPermission.Duplicate: earlier\n";
  EXPECT_FALSE(Ec2_client::authorize_security_group_ingress(
      host_, access_key, secret_key, "no-such-group", "tcp", 443, 443, &error, false));
  EXPECT_NE(error.find("InvalidGroup.NotFound: "), std::string::npos);

  const auto log = ec2_.log();
  EXPECT_NE(log[0].request_line.find("&IpPermissions.1.IpRanges.1.CidrIp=0.0.0.0%2F0&"),
            std::string::npos);
}

TEST_F(Ec2Client, EveryValueIsEncodedOnTheWire) {
  ec2_.add_group("g", "d");
  std::vector<ptree> list;
  std::string error;
  EXPECT_TRUE(Ec2_client::create_security_group(host_, access_key, secret_key, "new group",
                                                "Plexadyne Cloud Server Group", &error, false))
      << error;
  EXPECT_TRUE(Ec2_client::run_instances(host_, access_key, secret_key, "ami-1&KernelId=aki-1",
                                        "t1", 1, "g", list, &error, false))
      << error;
  const auto log = ec2_.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].request_line.find("&GroupName=new%20group&GroupDescription=Plexadyne%20Cloud%20Server%20Group&"),
            std::string::npos);
  EXPECT_NE(log[1].request_line.find("&ImageId=ami-1%26KernelId%3Daki-1&"), std::string::npos);
  int image_ids = 0;
  for (const auto& [name, value] : log[1].parameters) {
    EXPECT_NE(name, "KernelId");
    if (name == "ImageId") {
      ++image_ids;
      EXPECT_EQ(value, "ami-1&KernelId=aki-1");
    }
  }
  EXPECT_EQ(image_ids, 1);
  EXPECT_EQ(log[1].verdict, "accepted");
}

TEST_F(Ec2Client, SubscriptionAndThrottlingAreReported) {
  ec2_.add_group("g", "d");
  ec2_.require_subscription("ami-paid", "abc123");
  std::vector<ptree> list;
  std::string error;
  EXPECT_FALSE(Ec2_client::run_instances(host_, access_key, secret_key, "ami-paid", "t1", 1, "g",
                                         list, &error, false));
  EXPECT_EQ(error, "OptInRequired: Subscription to ProductCode abc123 required.\n");
  ec2_.subscribe(access_key, "abc123");
  error.clear();
  EXPECT_TRUE(Ec2_client::run_instances(host_, access_key, secret_key, "ami-paid", "t1", 1, "g",
                                        list, &error, false))
      << error;

  ec2_.set_request_limit(1);
  error.clear();
  Ec2_client::verify_keys(host_, access_key, secret_key, &error, false);
  EXPECT_FALSE(Ec2_client::verify_keys(host_, access_key, secret_key, &error, false));
  EXPECT_NE(error.find("RequestLimitExceeded: "), std::string::npos) << error;
}

TEST_F(Ec2Client, LaunchedInstancesStartSlowlyAndCallTheHooks) {
  ec2_.add_group("g", "d");
  ec2_.set_slow_start(2, std::chrono::milliseconds(0));
  std::vector<std::string> started;
  std::vector<std::string> stopped;
  ec2_.on_running([&](const Ec2_instance& i) { started.push_back(i.id + "@" + i.ip_address); });
  ec2_.on_terminated([&](const Ec2_instance& i) { stopped.push_back(i.id); });
  std::vector<ptree> list;
  std::string error;
  ASSERT_TRUE(Ec2_client::run_instances(host_, access_key, secret_key, "ami-1", "t1", 2, "g",
                                        list, &error, false))
      << error;
  ASSERT_EQ(list.size(), 2u);
  const std::string first = list[0].get<std::string>("instanceId");
  int pending = -1;
  int running = -1;
  for (int listing = 1; listing <= 3; ++listing) {
    ASSERT_TRUE(Ec2_client::describe_instances(host_, access_key, secret_key, list, &error, false));
    Ec2_client::count_instance_states(list, pending, running);
    EXPECT_EQ(running, listing <= 2 ? 0 : 2) << listing;
    EXPECT_EQ(pending, listing <= 2 ? 2 : 0) << listing;
  }
  EXPECT_EQ(list[0].get<std::string>("ipAddress", "").rfind("127.0.0.", 0), 0u);
  EXPECT_EQ(list[0].get<std::string>("groupSet.item.groupName", ""), "g");
  EXPECT_EQ(started.size(), 2u);
  ASSERT_TRUE(Ec2_client::terminate_instances(host_, access_key, secret_key, {first}, list,
                                              &error, false));
  EXPECT_EQ(list[0].get<std::string>("currentState.code", ""), "32");
  EXPECT_EQ(stopped, std::vector<std::string>{first});
}

struct Fault_case {
  const char* name;
  Ec2_stand_in::Fault fault;
  bool ok;
  std::string error_start;
  std::size_t listed;
};

class Ec2ClientFaults : public Ec2Client, public ::testing::WithParamInterface<Fault_case> {};

TEST_P(Ec2ClientFaults, AreReportedAsTheyShould) {
  const Fault_case& c = GetParam();
  ec2_.add_instance({"i-a", "ami-1", "t1", 16, "", "g", ""});
  ec2_.set_fault(c.fault);
  std::vector<ptree> list;
  std::string error;
  EXPECT_EQ(Ec2_client::describe_instances(host_, access_key, secret_key, list, &error, false),
            c.ok);
  EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start) << error;
  if (c.ok) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(list.size(), c.listed);
}

using Fault = Ec2_stand_in::Fault;
INSTANTIATE_TEST_SUITE_P(
    Table, Ec2ClientFaults,
    ::testing::Values(Fault_case{"NotFoundXml", Fault::not_found_xml, false, "NotFound: No such endpoint.\n", 0},
                      // A redirect is below 400 and has no document: success with nothing listed, as the
                      // connection layer judges it.
                      Fault_case{"Moved", Fault::moved, true, "", 0},
                      Fault_case{"BadStatus", Fault::bad_status, false, "", 0},
                      Fault_case{"StrayBytes", Fault::stray_bytes, true, "", 1},
                      Fault_case{"NoDocument", Fault::no_document, true, "", 0},
                      Fault_case{"MalformedXml", Fault::malformed_xml, false, "<unspecified file>", 0},
                      Fault_case{"Html503", Fault::html_503, false,
                                 "Response returned with status code 503:  Service Unavailable\r\n", 0},
                      Fault_case{"CloseWithoutReply", Fault::close_without_reply, false, "", 0},
                      Fault_case{"CommentInListing", Fault::comment_in_listing, true, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

class Ec2ClientStall : public plx_test::Http_test {};

TEST_F(Ec2ClientStall, StalledServiceEndsTheRequestWhenItStops) {
  Ec2_stand_in::Options options;
  options.stall = true;
  options.lifetime = std::chrono::milliseconds(1500);
  Ec2_stand_in ec2(options);
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Ec2_client::verify_keys(ec2.host(), access_key, secret_key, &error, false));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(error.empty());
}

// The test CA is the only trusted authority while a test runs.
class Ec2ClientTls : public plx_test::Http_test {
protected:
  void SetUp() override {
    ::setenv("SSL_CERT_FILE", pem_files_.write("ca.pem", plx_test::test_pki().ca.certificate).c_str(), 1);
    ::setenv("SSL_CERT_DIR", pem_files_.path().c_str(), 1);
  }
  plx_test::Pem_directory pem_files_;
  plx_test::Saved_environment saved_file_{"SSL_CERT_FILE"};
  plx_test::Saved_environment saved_dir_{"SSL_CERT_DIR"};
};

TEST_F(Ec2ClientTls, TrustsOnlyTheTestCa) {
  Ec2_stand_in::Options trusted;
  trusted.tls = &plx_test::test_pki().server;
  Ec2_stand_in good(trusted);
  good.add_account(access_key, secret_key);
  std::string error;
  EXPECT_TRUE(Ec2_client::verify_keys(good.host(), access_key, secret_key, &error, true)) << error;

  Ec2_stand_in::Options untrusted;
  untrusted.tls = &plx_test::test_pki().other_ca_server;
  Ec2_stand_in bad(untrusted);
  bad.add_account(access_key, secret_key);
  EXPECT_FALSE(Ec2_client::verify_keys(bad.host(), access_key, secret_key, &error, true));
  EXPECT_NE(error.find("certificate verify failed"), std::string::npos) << error;
  EXPECT_TRUE(bad.log().empty());
}

// The hand-worked target of the key check, sent to port 80 so the host is exactly
// "127.0.0.1". Binding port 80 needs root.
TEST_F(Ec2ClientStall, KeyCheckOnPort80SendsTheHandWorkedTarget) {
  if (!plx_test::port_is_free(80)) GTEST_SKIP() << "cannot listen on 127.0.0.1:80 (needs root)";
  Ec2_stand_in::Options options;
  options.port = 80;
  options.check_timestamp = false;
  std::unique_ptr<Ec2_stand_in> ec2;
  try {
    ec2 = std::make_unique<Ec2_stand_in>(options);
  } catch (const std::exception& e) {
    GTEST_SKIP() << "cannot listen on 127.0.0.1:80 (" << e.what() << ")";
  }
  ec2->add_account(access_key, secret_key);
  Ec2_client::set_clock([] { return std::chrono::system_clock::from_time_t(1402819509); });
  std::string error = "kept";
  const bool ok = Ec2_client::verify_keys("127.0.0.1", access_key, secret_key, &error, false);
  Ec2_client::set_clock({});
  EXPECT_TRUE(ok);
  EXPECT_EQ(error, "kept");
  const auto log = ec2->log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].request_line,
            "GET /?Action=DescribeInstances&Version=2014-06-15&AWSAccessKeyId=AKIDEXAMPLE"
            "&Timestamp=2014-06-15T08%3A05%3A09Z&SignatureMethod=HmacSHA256&SignatureVersion=2"
            "&Signature=ie0B29Vwiy9ZEIXD%2FWj4tv2UTgepdBGow%2B1Jfu0ulE0%3D HTTP/1.0");
  EXPECT_EQ(log[0].host, "127.0.0.1");
  EXPECT_EQ(log[0].verdict, "accepted");
}

}  // namespace
