/*
 * Lets tests compare the sources of one directive in order, whatever the order of the directives
 * in the header.
 */
#pragma once
// Splits a Content-Security-Policy header into directive -> sources.

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rara::config::testing {

inline std::map<std::string, std::vector<std::string>> parse_policy(const std::string& header) {
  std::map<std::string, std::vector<std::string>> out;
  std::stringstream directives(header);
  std::string directive;
  while (std::getline(directives, directive, ';')) {
    std::stringstream words(directive);
    std::string name, word;
    // Skips a blank piece, such as the one after a final "; ".
    if (!(words >> name)) continue;
    // Creates the entry even if no sources follow.
    auto& sources = out[name];
    while (words >> word) sources.push_back(word);
  }
  return out;
}

}  // namespace rara::config::testing
