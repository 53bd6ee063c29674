// Writes the seed corpora of the fuzz targets from the program's own writers:
//   plx_fuzz_seeds DIRECTORY
// creates DIRECTORY/<target>/seed-N for every target.

#include "archive_targets.hpp"
#include "math/parse/parse.hpp"
#include "utility/json.hpp"
#include "utility/text.hpp"

#include <json/value.h>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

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

std::filesystem::path root;

void write(const std::string& target, int n, const std::string& bytes) {
  const std::filesystem::path dir = root / target;
  std::filesystem::create_directories(dir);
  std::ofstream(dir / ("seed-" + std::to_string(n)), std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: plx_fuzz_seeds DIRECTORY\n";
    return 2;
  }
  root = argv[1];
  int n = 0;
  std::vector<math::Expression> trees;
  for (const char* f : formulas) {
    write("formula_text", n, f);
    math::Expression e;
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
  const math::Context nested = [] {
    math::Context c = plx_fuzz::context();
    c.function_context = {plx_fuzz::context()};
    c.num_functions = 1;
    c.ops = {math::op::ADD, math::op::SMA, math::op::SIN};
    return c;
  }();
  int c = 0;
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
  write("cells", 0, "about x\tabout y\nx\ty\n1\t2.5\n2\t-1e300\n\n3\tnan\n4\tsome longer text\n");
  const std::string bytes_seed = "any bytes \x01\x02\xff";
  write("base64", 0, hv::base64_encode(bytes_seed.data(), bytes_seed.size()));
  Json::Value json;
  json["name"] = "plexadyne";
  json["values"].append(1.5);
  json["values"].append(-2);
  json["nested"]["ok"] = true;
  write("json", 0, hv::write_json_styled(json));
  return 0;
}
