/*
 * Binary search in an ascending int array, giving the match or the insertion index.
 */
#include "engine/morpho/Dichotomy.h"

#include "engine/core/Error.h"

namespace engine {

int find_by_dichotomy(int value, const int* array, int count) {
    if (array == nullptr) {
        print_error("NULL array in find_by_dichotomy\n");
        return 0;
    }
    int low = 0;
    int high = count;  // the answer lies in [low, high]
    while (low < high) {
        // For {2,4,6} and 5: middle 1 raises low to 2, then middle 2 lowers high to 2, giving 2.
        const int middle = low + (high - low) / 2;
        if (array[middle] == value) return middle;
        if (array[middle] < value) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace engine
