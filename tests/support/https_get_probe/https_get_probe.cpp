// Fetches one address with the updater's transfer and says how it went:
// "fetched", or "refused: " and the error. The transfer tests run it where a
// folder of their own stands in for the system's authorities.
#include <iostream>
#include <string>

#include "updater/transfer/https_get.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: https_get_probe URL CA_FILE|-\n";
    return 2;
  }
  tolvek::HttpsOptions options;
  if (std::string(argv[2]) != "-") options.ca_file = argv[2];
  options.limits.max_bytes = 1 << 20;
  options.limits.deadline = std::chrono::seconds(10);
  const auto got = tolvek::https_get(argv[1], {}, options);
  if (got) {
    std::cout << "fetched\n";
  } else {
    std::cout << "refused: " << got.error() << "\n";
  }
  return 0;
}
