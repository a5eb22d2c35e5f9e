// chain_length: how many distinct nodes a chain of next links holds, so
// that a chain which the reader's records make into a loop is walked once.
#ifndef ENGINE_LANGUAGE_LCC_CHAIN_H
#define ENGINE_LANGUAGE_LCC_CHAIN_H

// next(node) gives the following node or null; cyclic tells whether the
// chain comes back on itself.
template <typename T, typename Next>
unsigned chain_length(T* first, Next next, bool& cyclic) {
    cyclic = false;
    if (first == nullptr) return 0;
    // Brent's cycle search: the hare counts the nodes of a chain that ends.
    unsigned power = 1;
    unsigned lambda = 1;
    unsigned steps = 1;
    T* tortoise = first;
    T* hare = next(first);
    while (hare != nullptr && hare != tortoise) {
        if (power == lambda) {
            tortoise = hare;
            power *= 2;
            lambda = 0;
        }
        hare = next(hare);
        ++lambda;
        ++steps;
    }
    if (hare == nullptr) return steps;
    cyclic = true;
    // lambda is the loop's length; mu the nodes before it.
    tortoise = hare = first;
    for (unsigned i = 0; i < lambda; ++i) hare = next(hare);
    unsigned mu = 0;
    while (tortoise != hare) {
        tortoise = next(tortoise);
        hare = next(hare);
        ++mu;
    }
    return mu + lambda;
}

#endif
