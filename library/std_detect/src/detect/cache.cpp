// The feature cache and the detection entry.
#include <lumo/std_detect/detect/cache.hpp>
#include <lumo/std_detect/detect/os/x86.hpp>

namespace lumo::inline LUMO_ABI::std_detect::detect::cache {

Cache CACHE[3];

Initializer detect_and_initialize() {
    Initializer set = os::detect_features(os::Hardware{});
    CacheWords w = cache_words(set);
    // Word by word, each with its marker: a reader that sees a word non-zero sees all of it.
    CACHE[0].store(w.words[0]);
    CACHE[1].store(w.words[1]);
    CACHE[2].store(w.words[2]);
    return set;
}

}  // namespace lumo::std_detect::detect::cache
