// Named entities: the kinds of thing a name in a query may stand for, each with the grammatical codes
// its dictionary entries carry. The address-book dictionaries use three of them (a person, a group,
// an organisation); a host may hand the analyzers names of the other kinds, for a named-entity
// dictionary that this application does not build.
#pragma once

#include <map>
#include <string>

// A name and the code of its kind (a key of namedEntityCodes()).
using QVNamedEntities = std::map<std::string, int>;

// The sixteen kinds by code, 0 "N+Conc" to 15 "N+Orga+Conc".
const std::map<int, std::string>& namedEntityCodes();
// The grammatical codes of one kind; "" for a code that is none.
std::string namedEntityCode(int code);
