// Writes the seed corpora of the fuzz targets from the program's own writers:
//   plx_fuzz_seeds DIRECTORY
// creates DIRECTORY/<target>/seed-N for every target.

#include "archive_targets.hpp"
#include "search_fixture.hpp"
#include "desktop/cloud/cloud_settings.hpp"
#include "desktop/shell/legacy_project.hpp"
#include "evo/settings/example_data.hpp"
#include "evo/settings/option_tree_archive.hpp"
#include "evo/settings/project.hpp"
#include "evo/settings/results.hpp"
#include "evo/settings/search_progress.hpp"
#include "evo/settings/settings_archive.hpp"
#include "math/parse/parse.hpp"
#include "net/payload.hpp"
#include "net/protocol.hpp"
#include "net/wire_records.hpp"
#include "support/line_settings.hpp"
#include "utility/json.hpp"
#include "utility/sheet/spreadsheet_data.hpp"
#include "utility/text.hpp"

#include <boost/property_tree/ptree.hpp>
#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Each formula becomes a formula_text seed numbered by its place here, and the parsed tree feeds
// the expression and bytecode seeds under the same number. A formula put in the middle shifts the
// numbers of those after it, so new ones fit best at the end.
const char* const formulas[] = {
    "x + y * z",
    "sma(y + 1, 3)",
    "delay(y, 2) - x",
    "wma(sma(y + 1, 2), 3)",
    "mean(x) * z",
    "sin(x)^2 + cos(y) / (1 + abs(z))",
    "if(x > 2, y, -z)",
    "2.5e3 * x / (y - 1)",
    "sqrt(x) + exp(-y) + log(z)",
    "mma(x, 4) + smm(z, 3) + sma(x, 2)",
    "x^3 - 2*x^2 + x",
    "median(y) + sd(z)",
};

// Set by main from its argument before the first seed is written; write puts every target's
// directory under it.
std::filesystem::path root;

// Creates the target's directory when it is not there yet, so callers need no set-up. The same
// target and number again replace the earlier file. Binary mode matters because many seeds hold
// raw bytes, which text mode may change on some platforms. For example, target "json" with n = 0
// gives root/json/seed-0.
void write(const std::string& target, int n, const std::string& bytes) {
  const std::filesystem::path dir = root / target;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ("seed-" + std::to_string(n)), std::ios::binary) << bytes;
}

// Uses the protocol's own put_u32, so the words in the seeds have the byte order that the program
// itself writes.
std::string u32(std::uint32_t value) {
  std::string bytes(4, '\0');
  net::put_u32(bytes.data(), value);
  return bytes;
}

// A frame of the search protocol: the command word when there is one, then the payload block.
std::string frame(std::uint32_t command, const std::string& text) {
  // The size word counts the compressed block, not the text. A block of 100 bytes gives a frame of
  // 108: command, size, then the block.
  const std::string block = net::compress_payload(text);
  return u32(command) + u32(static_cast<std::uint32_t>(block.size())) + block;
}
// The same block and size word without a command, as the server's replies and the update client's
// description are sent.
std::string object_frame(const std::string& text) {
  const std::string block = net::compress_payload(text);
  return u32(static_cast<std::uint32_t>(block.size())) + block;
}

// The index and the count travel with the hosts. The server_payloads target goes on to build a
// population only when the index is below the count.
std::string hosts_text(const net::Child_hosts& hosts, std::int32_t index, std::int32_t count) {
  std::ostringstream out;
  net::save_hosts(out, hosts, index, count);
  return out.str();
}
// The tag is the number stored beside the expression; the server_payloads target makes it the age
// of the parsed individual.
std::string seed_text(const std::string& seed, std::uint64_t tag) {
  std::ostringstream out;
  net::save_seed(out, seed, tag);
  return out.str();
}

// Results of a search over the line, with a solution in the front, progress and the context.
evo::Results line_results() {
  // The search context has to be set from these settings before the solution below is built, since
  // its expression is read against r.search_context.
  const auto settings = plx_test::line_settings(16);
  evo::Results r("results of the line");
  r.set_search_context(*settings, true);
  evo::Solution solution;
  // The front gains its entry only when the expression is accepted; otherwise the results are
  // still written, with nothing added to the front.
  if (solution.assign_from_expressions({"x*2 + 1"}, r.search_context))
    r.solutions.front.emplace_back(evo::Individual<evo::Solution>{solution}, std::array<double, 2>{0.0, 5.0});
  r.statistics.generations = 12;
  r.statistics.evaluations = 3400;
  r.progress.add_entry({1.0, 2.0, 0.5, 0.25}, "x*2 + 1");
  r.log_text = "New solution: x*2 + 1\n";
  r.save_resume_strings();
  return r;
}

// Progress whose tracker took a solution as a search's tracker takes it.
evo::Search_progress line_progress() {
  // The same 3400 and 12 that line_results puts in its statistics.
  evo::Search_progress p(3400, 12, 2);
  evo::Search_settings& settings = *plx_fuzz::search_settings();
  evo::Individual<evo::Solution> individual;
  // As in line_results, a refused expression is not an error here: the progress is returned with
  // nothing offered to its tracker.
  if (individual.encoding.parse_for_settings("x*2 + 1", settings, true)) p.tracker.offer(individual, settings, 0);
  return p;
}

// One tree serves several seeds: as a wire record for client_payloads and update_replies, as XML
// for update_replies, and as the source of the product in cloud_record.
boost::property_tree::ptree update_reply() {
  boost::property_tree::ptree info;
  info.put("latest.version", "1.25.0");
  info.put("latest.build", "7");
  info.put("latest.download_url", "https://example.invalid/download");
  info.put("ec2_info_description.title", "Cloud");
  info.put("ec2_info_description.text", "Search servers by the hour");
  boost::property_tree::ptree type;
  type.put("name", "Small");
  type.put("instance_type", "c5.large");
  type.put("ami_id", "ami-1");
  type.put("product_code", "p1");
  type.put("total_cores", 2);
  type.put("instances", 1);
  type.put("total_price", "0.10");
  info.add_child("ec2_instance_types.item", type);
  // add_child has copied the first item, so the same tree can be changed and added again. The
  // second item keeps every field of the first, except for its new name and the added "show" of 0.
  // Adding rather than putting keeps both under the repeated key "item".
  type.put("name", "Hidden");
  type.put("show", "0");
  info.add_child("ec2_instance_types.item", type);
  return info;
}

// Content-Length is taken from the body, so the header stays right when a seed's XML is edited;
// the empty line ends the header.
std::string http_reply(const std::string& body) {
  return "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Only the id and the code vary; the state's name stays "running" whatever code is given.
std::string instance_item(const std::string& id, int code) {
  return "<item><instanceId>" + id + "</instanceId><imageId>ami-1</imageId><instanceState><code>" +
         std::to_string(code) + "</code><name>running</name></instanceState><instanceType>c5.large</instanceType>"
         "<ipAddress>127.0.0.1</ipAddress></item>";
}

// Where a target reads a selector first, the seed must begin with that raw byte, hence
// std::string(1, '\1') and not the digit "1". In server_payloads the byte is taken modulo 4, so 0
// to 3 reach its four cases directly.
void write_loader_seeds() {
  const auto settings = plx_test::line_settings(16);
  // The reference fixes the type handed to to_xml and to_text as Original_settings, the type
  // settings_target reads back.
  const evo::Original_settings& original = *settings;
  // Project files: compressed as saved, and plain XML.
  {
    evo::Project project("seed", true);
    std::ostringstream saved;
    project.save_to_stream(saved);
    write("project_file", 0, saved.str());
    write("project_file", 1, plx_fuzz::to_xml(project, "project"));
  }
  const evo::Results results = line_results();
  write("results_xml", 0, plx_fuzz::to_xml(results, "results"));
  write("results_text", 0, plx_fuzz::to_text(results));
  write("settings_xml", 0, plx_fuzz::to_xml(original, "settings"));
  write("settings_text", 0, plx_fuzz::to_text(original));
  {
    const hv::Spreadsheet_data sheet = evo::make_example_spreadsheet(12, 3);
    std::ostringstream saved;
    sheet.save_to_stream(saved);
    write("spreadsheet_file", 0, saved.str());
    write("spreadsheet_file", 1, plx_fuzz::to_xml(sheet, "spreadsheet"));
  }
  // A title and a units line stand before the column names, and the last row has an empty cell
  // beside a text column.
  write("text_import", 0, "Measured on a bench\nunits: s, m\ntime,x,y,kind\n0,1.5,2,a\n1,2.5,4.5,b\n2,3,,a\n");
  write("text_import", 1, "date\tvalue\tnote\n2024-01-02 10:00:00\t1e3\tfirst word\n2024-01-03 11:30:00\t-2\tsecond\n");
  // The dialog's road: four bytes of choices (none; a semicolon file with a decimal comma and
  // two header lines; date-time picked for every column; a head cut short), then the file.
  write("delimited_import", 0, std::string(4, '\0') + "time,x,y\n2024-01-02T10:00:00Z,1.5,2\n2024-01-03T11:30+01:00,2,3\n");
  // The length 4 is needed because the literal holds zero bytes. Without it the string would end
  // after two bytes, and "a;" would be taken as the missing choices.
  write("delimited_import", 1, std::string("\x0b\x89\x00\x00", 4) + "a;b\nm;s\n1,5;2\n3,25;4\n");
  write("delimited_import", 2, std::string("\x00\x00\x00\x01", 4) + "d\tv\n1/2/2003\t12:30\n31.01.2003\t45:30\n");
  // The last record has a line break inside quotes, so a reader that splits the file at every
  // newline would cut it in two.
  write("delimited_import", 3, std::string("\x80\x00\x00\x00", 4) + "x,y\n1,2\n3,4\n5,6\n7,8\n\"a\nb\",9\n");
  write("paste_text", 0, "x\ty\n1\t2\n3\t\"4\"\n");
  // Carriage returns end the lines here, and the quoted cell holds the separator itself: "a, b" is
  // one cell, so the third row still has three.
  write("paste_text", 1, "1,2,3\r\n4,5,6\r\n\"a, b\",7,8\r\n");
  write("paste_text", 2, "  1.5   2.5\n  3   4e-3\n");
  {
    LegacyProject legacy;
    legacy.columns = {{1, 2, 3, 4}, {2.5, 4.5, 6.5, 8.5}};
    legacy.names = {"x", "y"};
    legacy.target = "y = f(x)";
    // The first solution fits the columns exactly: x = 1 gives 2.5 and x = 4 gives 8.5.
    legacy.solutions = {"x*2 + 0.5", "x"};
    write("legacy_project", 0, makeLegacyProjectFile(5, legacy, {"x", "y"}));
    write("legacy_project", 1, makeLegacyProjectFile(6, legacy, {"first", "second"}, 3, 1, 1));
  }

  // The server's payloads: a selector byte, then the archive text (3: a compressed block).
  const std::string settings_payload = plx_fuzz::to_text(original);
  // Participant 1 of 3 is below the count, so this text gets past the loader and on to the work
  // sharing.
  const std::string hosts = hosts_text({{"127.0.0.2", 443}, {"host.example", 22109}}, 1, 3);
  const std::string seed = seed_text("x*2 + 1", 7);
  write("server_payloads", 0, std::string(1, '\0') + settings_payload);
  write("server_payloads", 1, std::string(1, '\1') + hosts);
  // The count is the largest 32-bit signed value and the index one below it, the highest pair that
  // still passes the index check; the host list is empty.
  write("server_payloads", 2, std::string(1, '\1') + hosts_text({}, 2147483646, 2147483647));
  write("server_payloads", 3, std::string(1, '\2') + seed);
  // The target inflates this block and hands the text to the settings, hosts and seed loaders in
  // turn, so one seed reaches all three.
  write("server_payloads", 4, std::string(1, '\3') + net::compress_payload(hosts));

  // The client's payloads: a reply status, a progress record, the update service's tree.
  const std::string status = net::record_text(net::Error_code(false, "Settings received"));
  const std::string progress = net::record_text(line_progress());
  const std::string tree = net::record_text(update_reply());
  write("client_payloads", 0, std::string(1, '\0') + status);
  write("client_payloads", 1, std::string(1, '\1') + progress);
  write("client_payloads", 2, std::string(1, '\2') + tree);
  write("client_payloads", 3, std::string(1, '\3') + net::compress_payload(progress));

  // Both ends over TLS: a client's whole exchange, and a server's.
  write("server_tls", 0,
        u32(net::search_client_hello) + frame(net::command::settings, settings_payload) +
            frame(net::command::hosts, hosts) + u32(net::command::progress) + frame(net::command::seed, seed) +
            u32(net::command::pause) + u32(net::command::resume) + u32(net::command::progress) +
            u32(net::command::stop) + u32(net::command::close));
  // Ends after the hosts with no settings sent, so the server meets the end of the stream in an
  // unfinished exchange.
  write("server_tls", 1, u32(net::search_client_hello) + frame(net::command::hosts, hosts));
  write("server_tls", 2, u32(net::update_client_hello) + object_frame(net::record_text(net::Client_description{"x"})));
  write("client_tls", 0,
        u32(net::search_server_answer) + object_frame(status) +
            object_frame(net::record_text(net::Error_code(false, "Search started"))) + object_frame(progress) +
            object_frame(progress));
  // The flag is true here and false in the accepted replies above: the server answers the hello
  // and then refuses the settings.
  write("client_tls", 1,
        u32(net::search_server_answer) + object_frame(net::record_text(net::Error_code(true, "Invalid settings"))));

  // The probe: which certificate the server presents, then its side; a built certificate's
  // flags, validity, common name and DNS name come first.
  write("probe_replies", 0, std::string(1, '\0') + u32(net::search_server_answer));
  write("probe_replies", 1, std::string(1, '\2') + u32(net::search_server_answer));
  write("probe_replies", 2, std::string(1, '\x0b') + u32(net::search_server_answer));
  // A client's hello where the server's answer is expected, so the word is well formed but wrong.
  write("probe_replies", 3, std::string(1, '\0') + u32(net::search_client_hello));
  // Each name follows a byte with its length: std::string(1, 4) is one byte of value 4, before the
  // four letters of "host", and 9 goes before "localhost". The length must change with the name.
  write("probe_replies", 4, std::string("\x07\x03\xff\x01", 4) + std::string(1, 4) + "host" + std::string(1, 9) +
                              "localhost" + u32(net::search_server_answer));
  // The common name is three bytes that are not valid UTF-8, since 0xc3 needs a continuation byte
  // and 0x28 is none, and it ends in a newline. The DNS name has length 0.
  write("probe_replies", 5, std::string("\x07\x05\xfe\xff", 4) + std::string(1, 3) + "\xc3\x28\x0a" +
                              std::string(1, 0) + u32(net::search_server_answer));
  // Mixes commas, semicolons, spaces and newlines as separators, with a comment line, signed
  // ports, and long hexadecimal lines with and without colons.
  write("host_list", 0,
        "127.0.0.1:8443, host.example\n# a comment\nserver.example:22109; other:+443 last:-1\n"
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89\n"
        "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff\n");

  // EC2 replies: the operation's byte, then the whole HTTP reply.
  const std::string listing = "<DescribeInstancesResponse><reservationSet><item><reservationId>r-1</reservationId>"
                              "<instancesSet>" + instance_item("i-1", 16) + instance_item("i-2", 0) +
                              "</instancesSet></item></reservationSet></DescribeInstancesResponse>";
  write("ec2_replies", 0, std::string(1, '\1') + http_reply(listing));
  // The same listing as the seed before under another operation byte, so two operations read one
  // reply.
  write("ec2_replies", 1, std::string(1, '\2') + http_reply(listing));
  write("ec2_replies", 2, std::string(1, '\3') + http_reply("<RunInstancesResponse><instancesSet>" +
                                                           instance_item("i-3", 0) + "</instancesSet></RunInstancesResponse>"));
  write("ec2_replies", 3, std::string(1, '\4') +
                              http_reply("<TerminateInstancesResponse><instancesSet><item><instanceId>i-1</instanceId>"
                                         "<currentState><code>32</code></currentState></item></instancesSet>"
                                         "</TerminateInstancesResponse>"));
  write("ec2_replies", 4, std::string(1, '\5') +
                              http_reply("<DescribeSecurityGroupsResponse><securityGroupInfo><item><groupName>group"
                                         "</groupName><ipPermissions><item><ipProtocol>tcp</ipProtocol><fromPort>443"
                                         "</fromPort></item></ipPermissions></item></securityGroupInfo>"
                                         "</DescribeSecurityGroupsResponse>"));
  // Written out in full because http_reply can only give status 200. The two literals join into
  // the single code InvalidPermission.Duplicate.
  write("ec2_replies", 5, std::string(1, '\7') +
                              "HTTP/1.0 400 Bad Request\r\n\r\n<Response><Errors><Error><Code>InvalidPermission."
                              "Duplicate</Code><Message>the rule exists</Message></Error></Errors></Response>");

  write("update_replies", 0, std::string(1, '\0') + tree);
  {
    // A named copy, because Option_node takes a pointer to the tree, which must live until to_xml
    // has returned.
    boost::property_tree::ptree reply = update_reply();
    write("update_replies", 1,
          std::string(1, '\1') + plx_fuzz::to_xml(evo::settings_archive_detail::Option_node{&reply, 0}, "last_update"));
  }
  {
    evo::Cloud_settings record;
    record.access_key = "AKID";
    // Takes the first item, "Small". The tree is a temporary that lives to the end of this
    // statement, long enough for the list to be built from it.
    record.products = {update_reply().get_child("ec2_instance_types").front().second};
    record.current_product = record.products.front();
    write("cloud_record", 0, plx_fuzz::to_xml(record, "cloud_settings"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plx_fuzz_seeds DIRECTORY\n";
    return 2;
  }
  root = argv[1];
  // Counts every formula, parsed or not, so a formula's seeds share one number across the targets;
  // one that fails to parse leaves a gap in the expression and bytecode seeds.
  int n = 0;
  std::vector<math::Expression> trees;
  for (const char* f : formulas) {
    write("formula_text", n, f);
    math::Expression e;
    // A result of -1 means that the whole formula was read; with another result only the
    // formula_text seed is written.
    if (math::parse_expression(f, plx_fuzz::context(), e) == -1) {
      write("expression_xml", n, plx_fuzz::to_xml(e, "expression"));
      write("expression_text", n, plx_fuzz::to_text(e));
      math::Bytecode b;
      b.append_expression(e);
      write("bytecode_xml", n, plx_fuzz::to_xml(b, "bytecode"));
      write("bytecode_text", n, plx_fuzz::to_text(b));
    }
    ++n;
  }
  // Works on a copy, so the shared context stays as it is. The copy gets one function context, and
  // num_functions is set to 1 to agree with it.
  const math::Context nested = [] {
    math::Context c = plx_fuzz::context();
    c.function_context = {plx_fuzz::context()};
    c.num_functions = 1;
    c.ops = {math::op::ADD, math::op::SMA, math::op::SIN};
    return c;
  }();
  int c = 0;
  // Seed 0 is the plain context and seed 1 the nested one.
  for (const math::Context* ctx : {&plx_fuzz::context(), &nested}) {
    write("context_xml", c, plx_fuzz::to_xml(*ctx, "context"));
    write("context_text", c, plx_fuzz::to_text(*ctx));
    ++c;
  }
  const math::Data_set& data = plx_fuzz::small_data().data;
  write("data_set_xml", 0, plx_fuzz::to_xml(data, "data_set"));
  write("data_set_text", 0, plx_fuzz::to_text(data));
  std::ostringstream binary;
  data.write_binary(binary);
  write("data_set_binary", 0, binary.str());
  // Two rows of headings, an empty line between the data rows, and cells with a huge negative
  // number, nan and plain text.
  write("cells", 0, "about x\tabout y\nx\ty\n1\t2.5\n2\t-1e300\n\n3\tnan\n4\tsome longer text\n");
  const std::string bytes_seed = "any bytes \x01\x02\xff";
  // The size is passed along because these are bytes and not text. There are 13, one more than a
  // multiple of three, so the encoding ends in a partial group.
  write("base64", 0, hv::base64_encode(bytes_seed.data(), bytes_seed.size()));
  Json::Value json;
  json["name"] = "plexadyne";
  // The first append turns the null member into an array, which then holds both a real number and
  // an integer.
  json["values"].append(1.5);
  json["values"].append(-2);
  json["nested"]["ok"] = true;
  write("json", 0, hv::write_json_styled(json));
  write_loader_seeds();
  return 0;
}
