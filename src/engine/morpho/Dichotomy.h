// Binary search in an ascending int array.
#pragma once

namespace engine {

// The index of `value` in `array` when present; otherwise the index where it would be inserted
// (0 for an empty array, `count` past the last). A null array is reported and gives 0.
int find_by_dichotomy(int value, const int* array, int count);

}  // namespace engine
