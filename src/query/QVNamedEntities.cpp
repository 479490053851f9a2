/*
 * Keeps the sixteen kind codes in a function-local static map, built once on the first call, and
 * looks one up by key without ever inserting into the map.
 */
#include "query/QVNamedEntities.h"

const std::map<int, std::string>& namedEntityCodes() {
    static const std::map<int, std::string> codes = {
        {0, "N+Conc"},          {1, "N+Address+Conc"}, {2, "N+Amount+Conc"},        {3, "N+Code+Conc"},
        {4, "N+Date+Conc"},     {5, "N+Email+Conc"},   {6, "N+Contact+PR+HumColl"}, {7, "N+Handle+Conc"},
        {8, "N+Location+Conc"}, {9, "N+Object+Conc"},  {10, "N+Periodicity+Conc"},  {11, "N+Contact+PR+Hum"},
        {12, "N+Phone+Conc"},   {13, "N+Time+Conc"},   {14, "N+Url+Conc"},          {15, "N+Orga+Conc"},
    };
    return codes;
}

std::string namedEntityCode(int code) {
    const auto& codes = namedEntityCodes();
    const auto found = codes.find(code);
    // A key outside 0 to 15, such as 16 or -1, finds nothing and gives an empty string.
    return found == codes.end() ? std::string() : found->second;
}
