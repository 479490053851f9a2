// converter: answers unit-conversion queries typed in English or French.
// Each argument is a query; with none, one query is read per line of standard input.
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::vector<std::string> queries(argv + 1, argv + argc);
    if (queries.empty()) {
        for (std::string line; std::getline(std::cin, line);) queries.push_back(line);
    }
    for (const auto& query : queries) {
        std::cout << query << ": not understood (query understanding is not built yet)\n";
    }
    return queries.empty() ? 0 : 1;
}
