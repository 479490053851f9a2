// The one-line text of a resolved command tree, as the converter prints it: the source amounts, "=",
// the target amounts ("3 ft 4 in = 101.6 cm"; targets that do not share one quantity each after an
// "=": "100 km/h = 62.14 mph = 27.78 m/s"), formatted with the model's number format and unit
// symbols; "= value" for a computation ("= NaN", "= ∞" when it has no number, though the calculator
// answers no such value; the localised sentence alone when its value is too large or too small to
// show); the label of a category; the localised message of a conversion error.
#pragma once

#include "model/commands/QVCommandNode.h"

#include <memory>
#include <string>

struct QVCommandResultText {
    std::string text;  // empty when the tree holds nothing to show
    // A conversion, a computation with a number, or a category: not an error, nothing, or a computation
    // whose value is not-a-number, infinite, or too large or too small to show.
    bool isResult = false;
};

// The tree must have been resolved (QVCommandProcessor).
QVCommandResultText resultTextForCommand(const std::shared_ptr<QVCommandNode>& root);
