// A last-in first-out stack of values; the top is the most recently pushed element. Used by parsers
// to track the open elements. An empty stack answers a default value (an empty pointer) to pop and peek.
#pragma once

#include <utility>
#include <vector>

template <class T>
class QVStack {
public:
    void push(T object) { array_.push_back(std::move(object)); }

    // Removes and answers the top; T{} when the stack is empty.
    T pop() {
        if (array_.empty()) return T{};
        T top = std::move(array_.back());
        array_.pop_back();
        return top;
    }

    // The top without removing it; T{} when the stack is empty.
    T peek() const { return array_.empty() ? T{} : array_.back(); }

    void empty() { array_.clear(); }
    bool isEmpty() const { return array_.empty(); }

private:
    std::vector<T> array_;  // bottom first, top last
};

// Stack operations on a plain vector of pointers: a null object is not pushed, and pop of an
// empty vector answers null.
namespace QVArrayExtensions {

template <class P>
void push(std::vector<P>& array, P object) {
    if (!object) return;
    array.push_back(std::move(object));
}

template <class P>
P pop(std::vector<P>& array) {
    if (array.empty()) return P{};
    P last = std::move(array.back());
    array.pop_back();
    return last;
}

}  // namespace QVArrayExtensions
